// The bridge button, the status pictures, the keep-alive pings and EXIT,
// through the real program with the stand-in TrackIR (process and client
// library), a stand-in opentrack process and a UDP receiver in opentrack's
// place. The status poll runs on the real clock: 10 s to the first one.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
    COLORS, HEALTH_FLOWING, PAGE, PoseReceiver, Posebridge, SETUP, configFor, killUnder, launchChromium, makeStandIns,
    openPage, pageState, othersRunning, processesUnder, screenshot, setupState, sleep, until,
} from "./lib/harness.mjs";

let chromium;

before(async () => {
    chromium = await launchChromium();
});

after(async () => {
    await chromium?.close();
});

async function readyPage() {
    const tab = await openPage(chromium);
    await tab.page.goto(PAGE);
    await until(async () => JSON.stringify(setupState(await pageState(tab.page))) === JSON.stringify(SETUP.ready),
        { what: "Ready" });
    return tab;
}

const bridgeRequests = (tab) => tab.log.requests.filter((r) => /^\/(run|stop)-application-/.test(r.path));

describe("a start that the program refuses", () => {
    let program;
    let root;
    let receiver;

    after(async () => {
        receiver?.close();
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    test("eight presses: each answered at once with the reason on the page, the program still up 40 s later", async () => {
        program = new Posebridge({ name: "bridge-refused" });
        root = path.join(program.tmp, "programs");
        const standIns = makeStandIns(root);
        receiver = await new PoseReceiver().open();
        // No TrackIR running, and no client library in the configured folder
        // either: another suite's stand-in TrackIR on this machine only
        // changes which check refuses.
        const empty = path.join(root, "empty");
        fs.mkdirSync(empty);
        program.writeConfig(configFor(standIns, receiver.port, empty));
        await program.start();
        const tab = await readyPage();

        const answers = [];
        tab.page.on("response", (r) => {
            if (/\/run-application-/.test(new URL(r.url()).pathname)) answers.push(r);
        });
        const failures = [];
        tab.page.on("requestfailed", (r) => failures.push(r.url()));

        // A player who is not sure it worked presses again, and again.
        // The page moves as the reason shows, so each press finds the
        // button anew.
        const button = tab.page.locator("#app2-section button");
        const state = () => pageState(tab.page);
        for (let press = 0; press < 8; press++) {
            const pressed = Date.now();
            await button.click();
            await until(() => answers.length > press, { timeout: 2000, what: `the answer to press ${press + 1}` });
            const took = Date.now() - pressed;
            assert.ok(took < 2000, `press ${press + 1} answered after ${took} ms`);
            await until(async () => !(await button.isDisabled()), { timeout: 1000, what: "the button back" });
        }
        assert.deepEqual(answers.map((r) => r.status()), Array(8).fill(500));
        assert.deepEqual(failures, []);
        // The console's reason, in the page's words.
        const fails = program.stdout.lines.filter((line) => line.startsWith("[FAIL] "));
        assert.equal(fails.length, 8, program.stdout.text());
        const message = `Start refused: ${fails.at(-1).slice("[FAIL] ".length)}. Fix it, then press Launch PBR again.`;
        const shown = await until(async () => {
            const s = await state();
            return s.message === message && s;
        }, { what: "the console's reason on the page" });
        assert.deepEqual([shown.messageColor, shown.bridgeLabel, shown.arrow], [COLORS.red, "Launch PBR", "stop.png"]);
        await screenshot(tab.page, "10-start-refused-1600");
        await tab.page.setViewportSize({ width: 1024, height: 768 });
        await screenshot(tab.page, "10-start-refused-1024");
        await tab.page.setViewportSize({ width: 1600, height: 1000 });

        // The keep-alive pings still get through, so the watchdog (30 s)
        // leaves the program alone.
        await sleep(40000);
        assert.equal(program.proc.exitCode, null, "the program still runs");
        assert.ok(!program.stdout.has("No keep-alive signal received"));
        const lastPing = tab.requestsTo("/keep-alive").at(-1);
        assert.ok(Date.now() - lastPing.at < 7000, "pings go on");

        // Once the cause is fixed, a press starts the bridge in the same process.
        program.writeConfig(configFor(standIns, receiver.port));
        spawn(standIns.trackirExe, [], { stdio: "ignore", detached: true }).unref();
        await until(() => processesUnder(root).some((p) => p.comm === "TrackIR5.exe"), { what: "TrackIR5.exe" });
        await button.click();
        await until(async () => (await pageState(tab.page)).bridgeLabel === "Stop PBR", { what: "Stop PBR" });
        assert.equal((await pageState(tab.page)).message, "", "the refusal no longer shows");
        const since = Date.now();
        await until(() => receiver.countSince(since) >= 10, { what: "datagrams" });
        await tab.close();
    });
});

describe("a full session", () => {
    let program;
    let root;
    let receiver;
    let standIns;
    let tab;

    before(async () => {
        program = new Posebridge({ name: "bridge-session" });
        root = path.join(program.tmp, "programs");
        standIns = makeStandIns(root);
        receiver = await new PoseReceiver().open();
        program.writeConfig(configFor(standIns, receiver.port));
        await program.start();
    });

    after(async () => {
        receiver?.close();
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    const pictures = async () => {
        const s = await pageState(tab.page);
        return [s.trackir, s.arrow, s.opentrack];
    };
    const nextPoll = async (expected, what) => {
        const polls = tab.requestsTo("/check-processes").length;
        await until(() => tab.requestsTo("/check-processes").length > polls, { timeout: 15000, what: `a poll (${what})` });
        await until(async () => (await pictures()).join() === expected.join(), { timeout: 3000, what })
            .catch(() => {});
        assert.deepEqual(await pictures(), expected, what);
    };

    test("bridge start: arrow picture, Stop PBR, datagrams arrive", async () => {
        tab = await readyPage();
        await tab.page.getByRole("button", { name: "Launch Trackir 5" }).click();
        await until(() => processesUnder(root).some((p) => p.comm === "TrackIR5.exe"), { what: "TrackIR5.exe" });

        await tab.page.getByRole("button", { name: "Launch PBR" }).click();
        await until(async () => (await pageState(tab.page)).bridgeLabel === "Stop PBR", { what: "Stop PBR" });
        const state = await pageState(tab.page);
        assert.deepEqual([state.bridgeClasses, state.bridgeColor, state.arrow],
            ["start-stop-button stop", COLORS.orangeRed, "arrow.png"]);
        await program.stdout.waitFor("Application started");

        const since = Date.now();
        await until(() => receiver.countSince(since) >= 50, { what: "50 datagrams" });
        const last = receiver.last();
        assert.equal(last.length, 48);
        assert.ok(last.pose.every(Number.isFinite), String(last.pose));
    });

    test("status pictures: asked at load, then every 10 s as the programs run", async () => {
        const loaded = tab.requestsTo("/auth.html")[0].at;
        const first = tab.requestsTo("/check-processes")[0];
        assert.ok(first && first.at - loaded < 2000, "the first poll goes out at load");
        await nextPoll(["trackir-start.png", "arrow.png", "opentrack-stop.png"], "TrackIR up");
        await screenshot(tab.page, "06-bridge-running");

        await tab.page.getByRole("button", { name: "Launch Opentrack" }).click();
        await until(() => processesUnder(root).some((p) => p.comm === "opentrack.exe"), { what: "opentrack.exe" });
        await nextPoll(["trackir-start.png", "arrow.png", "opentrack-start.png"], "both up");
        await screenshot(tab.page, "07-all-running");
    });

    test("after a reload the page shows the running bridge, its health, and the programs within 2 s", async () => {
        await tab.close();
        tab = await openPage(chromium);
        const loading = Date.now();
        await tab.page.goto(PAGE);
        const all = ["trackir-start.png", "arrow.png", "opentrack-start.png"].join();
        await until(async () => (await pictures()).join() === all, { timeout: 2000 - (Date.now() - loading),
            what: "the three pictures right" });
        await until(async () => setupState(await pageState(tab.page)).trackir, { what: "Ready" });
        await until(async () => (await pageState(tab.page)).bridgeLabel === "Stop PBR", { what: "Stop PBR" });
        const state = await pageState(tab.page);
        assert.deepEqual([state.bridgeClasses, state.bridgeColor, state.arrow],
            ["start-stop-button stop", COLORS.orangeRed, "arrow.png"]);
        assert.equal(tab.requestsTo("/bridge-status").length >= 1, true);
        await until(async () => HEALTH_FLOWING.test((await pageState(tab.page)).health),
            { timeout: 5000, what: "the health line" });
        assert.equal(bridgeRequests(tab).length, 0, "nothing was started again");
    });

    test("bridge stop: stop picture, Launch PBR, no more datagrams", async () => {
        await tab.page.getByRole("button", { name: "Stop PBR" }).click();
        await until(async () => (await pageState(tab.page)).bridgeLabel === "Launch PBR", { what: "Launch PBR" });
        const state = await pageState(tab.page);
        assert.deepEqual([state.bridgeClasses, state.bridgeColor, state.arrow, state.healthShown],
            ["launch start-stop-button", COLORS.green, "stop.png", false]);
        await program.stdout.waitFor("Application stopped");

        await sleep(500);
        const settledCount = receiver.datagrams.length;
        await sleep(1000);
        assert.equal(receiver.datagrams.length, settledCount, "nothing is sent after the stop");
        await screenshot(tab.page, "08-bridge-stopped");
    });

    test("status pictures go back to crossed out when the programs end", async () => {
        await nextPoll(["trackir-start.png", "stop.png", "opentrack-start.png"], "both still up");
        await killUnder(root);
        // Stand-ins of other tests on this machine count as running too;
        // a program whose outside copies came or went meanwhile is not judged.
        const elsewhere = () => [othersRunning("TrackIR5.exe", root), othersRunning("opentrack.exe", root)];
        const before = elsewhere();
        await tab.page.waitForResponse((r) => new URL(r.url()).pathname === "/check-processes", { timeout: 15000 });
        await sleep(200);
        const shown = await pictures();
        const after = elsewhere();
        assert.equal(shown[1], "stop.png");
        [["trackir", 0, 0], ["opentrack", 1, 2]].forEach(([name, i, slot]) => {
            if (before[i] !== after[i]) return;
            assert.equal(shown[slot], `${name}-${after[i] ? "start" : "stop"}.png`, `others running: ${after[i]}`);
        });
    });

    test("keep-alive pings go out about every 5 s and keep the program alive", async () => {
        // The tests before took as long as their polls made them: some 12 to
        // 25 s since the reload. The count wants 20 s at least.
        const loadedAt = tab.log.requests[0].at;
        await sleep(Math.max(0, 20500 - (Date.now() - loadedAt)));
        const pings = tab.requestsTo("/keep-alive");
        const span = Date.now() - loadedAt;
        // Timers on a busy machine may slip, but never run early or bunch up.
        assert.ok(pings.length >= Math.floor(span / 5000) - 2, `${pings.length} pings in ${span} ms`);
        assert.ok(pings.length <= Math.floor(span / 5000), `${pings.length} pings in ${span} ms`);
        for (let i = 1; i < pings.length; i++) {
            assert.ok(pings[i].at - pings[i - 1].at > 3000, "pings are spaced out");
        }
        assert.ok(tab.consoleHas("Keep-alive message sent", "log"));
        assert.equal(program.proc.exitCode, null, "still running");
        assert.ok(!program.stdout.has("No keep-alive signal received"));
    });

    test("EXIT: the exit page, then the program ends with status 0", async () => {
        await tab.page.getByRole("button", { name: "EXIT" }).click();
        await tab.page.waitForURL("**/exit.html");
        await tab.page.waitForLoadState("load");
        assert.equal(await tab.page.title(), "Application Closed");
        await screenshot(tab.page, "09-exit-page");
        await program.stdout.waitFor("Exit command received");
        assert.equal(await program.wait(5000), 0);
    });
});
