// The page keeps telling what the program does, whatever else happens: a
// run started or stopped from a second console tab, and the program ended
// and started again under an open page. Real program, real clock.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
    COLORS, HEALTH_FLOWING, PAGE, PROGRAM_GONE, PoseReceiver, Posebridge, SETUP, configFor, killUnder,
    launchChromium, makeStandIns, openPage, pageState, processesUnder, screenshot, setupState, until,
} from "./lib/harness.mjs";

let chromium;

before(async () => {
    chromium = await launchChromium();
});

after(async () => {
    await chromium?.close();
});

async function runTrackIR(root, standIns) {
    spawn(standIns.trackirExe, [], { stdio: "ignore", detached: true }).unref();
    await until(() => processesUnder(root).some((p) => p.comm === "TrackIR5.exe"), { what: "TrackIR5.exe" });
}

async function loaded(tab, setup) {
    await tab.page.goto(PAGE);
    await until(async () => JSON.stringify(setupState(await pageState(tab.page))) === JSON.stringify(setup),
        { what: JSON.stringify(setup) });
}

// The bridge as a page shows it: label, arrow and health line.
async function bridgeShown(tab) {
    const s = await pageState(tab.page);
    return { label: s.bridgeLabel, arrow: s.arrow, health: s.healthShown ? s.health : null };
}

async function untilShown(tab, predicate, within, what) {
    const since = Date.now();
    const shown = await until(async () => {
        const s = await bridgeShown(tab);
        return predicate(s) && s;
    }, { timeout: within, interval: 100, what });
    return { shown, after: Date.now() - since };
}


describe("two console tabs", () => {
    let program;
    let root;
    let receiver;

    after(async () => {
        receiver?.close();
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    test("a start from one shows Stop PBR on the other within 10 s, and a stop from that one Launch PBR on the first", async (t) => {
        program = new Posebridge({ name: "two-tabs" });
        root = path.join(program.tmp, "programs");
        const standIns = makeStandIns(root);
        receiver = await new PoseReceiver().open();
        program.writeConfig(configFor(standIns, receiver.port));
        await program.start();
        await runTrackIR(root, standIns);
        const first = await openPage(chromium);
        const second = await openPage(chromium);
        await loaded(first, SETUP.ready);
        await loaded(second, SETUP.ready);

        await first.page.getByRole("button", { name: "Launch PBR" }).click();
        await until(async () => (await pageState(first.page)).bridgeLabel === "Stop PBR", { what: "Stop PBR" });
        const started = await untilShown(second, (s) => s.label === "Stop PBR" && s.arrow === "arrow.png"
            && HEALTH_FLOWING.test(s.health ?? ""), 10000, "the run on the second tab");
        t.diagnostic(`the second tab showed the run ${started.after} ms after the first started it`);

        await second.page.getByRole("button", { name: "Stop PBR" }).click();
        await until(async () => (await pageState(second.page)).bridgeLabel === "Launch PBR", { what: "Launch PBR" });
        const stopped = await untilShown(first, (s) => s.label === "Launch PBR" && s.arrow === "stop.png"
            && s.health === null, 10000, "the stop on the first tab");
        t.diagnostic(`the first tab showed the stop ${stopped.after} ms after the second stopped it`);
        assert.equal(program.stdout.lines.filter((l) => l === "Application started").length, 1,
            "the second tab started nothing");
        await first.close();
        await second.close();
    });
});

describe("a refusal in one tab, a start in another", () => {
    let program;
    let root;
    let receiver;

    after(async () => {
        receiver?.close();
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    test("the refusal goes from the first tab once it sees the run that the second started", async (t) => {
        program = new Posebridge({ name: "refusal-two-tabs" });
        root = path.join(program.tmp, "programs");
        const standIns = makeStandIns(root);
        receiver = await new PoseReceiver().open();
        // No client library where the configuration points: refused,
        // whatever other TrackIR stand-ins run on this machine.
        const empty = path.join(root, "empty");
        fs.mkdirSync(empty);
        program.writeConfig(configFor(standIns, receiver.port, empty));
        await program.start();
        const first = await openPage(chromium);
        const second = await openPage(chromium);
        await loaded(first, SETUP.ready);
        await loaded(second, SETUP.ready);

        await first.page.getByRole("button", { name: "Launch PBR" }).click();
        const refused = await until(async () => {
            const s = await pageState(first.page);
            return s.message.startsWith("Start refused: ") && s;
        }, { what: "the refusal" });
        assert.equal(refused.messageColor, COLORS.red);

        // The player mends it and starts from the other tab.
        program.writeConfig(configFor(standIns, receiver.port));
        await runTrackIR(root, standIns);
        await second.page.getByRole("button", { name: "Launch PBR" }).click();
        await until(async () => (await pageState(second.page)).bridgeLabel === "Stop PBR", { what: "Stop PBR" });
        const seen = await untilShown(first, (s) => s.label === "Stop PBR", 10000, "the run on the first tab");
        t.diagnostic(`the first tab showed the run ${seen.after} ms after the second started it`);
        assert.equal((await pageState(first.page)).message, "", "the refusal no longer shows");
        await first.close();
        await second.close();
    });
});

describe("a new program without config.cfg under a page that showed Settings", () => {
    let first;
    let second;
    let root;

    after(async () => {
        if (root) await killUnder(root).catch(() => {});
        await first?.close();
        await second?.close();
    });

    test("Settings goes with the old program's values, and \"Create config.cfg\" is offered", async () => {
        first = new Posebridge({ name: "settings-gone-first" });
        root = path.join(first.tmp, "programs");
        const standIns = makeStandIns(root);
        first.writeConfig(configFor(standIns, 4242));
        await first.start();
        const tab = await openPage(chromium, { viewport: { width: 1024, height: 768 } });
        await loaded(tab, SETUP.ready);
        const settings = () => tab.page.evaluate(() => {
            const section = document.getElementById("settings-section");
            return { shown: getComputedStyle(section).display !== "none", open: section.open,
                file: document.getElementById("settings-file").textContent };
        });
        await tab.page.getByText("Settings", { exact: true }).click();
        await until(async () => (await settings()).file === first.configFile, { what: "the old program's values" });

        first.sendLine();
        assert.equal(await first.wait(5000), 0);
        await until(() => tab.page.evaluate(() => document.querySelector("[role=alert]") !== null),
            { timeout: 15000, interval: 100, what: "the notice" });
        // The port stays ours: another test's program in between would be
        // taken for the new one.
        const lock = await first.close({ keepLock: true });
        first = null;

        second = new Posebridge({ name: "settings-gone-second" });
        await second.start({ lock });
        await until(async () => {
            const s = await pageState(tab.page);
            const gone = await tab.page.evaluate(() => document.querySelector("[role=alert]") === null);
            return gone && JSON.stringify(setupState(s)) === JSON.stringify(SETUP.noConfig) && s;
        }, { timeout: 10000, interval: 100, what: "the new program's set-up" });
        const view = await settings();
        assert.deepEqual([view.shown, view.open], [false, false], "hidden, and closed for when it comes back");
        await screenshot(tab.page, "13-settings-gone-1024");
        await tab.page.setViewportSize({ width: 1600, height: 1000 });
        await screenshot(tab.page, "13-settings-gone-1600");
        await tab.close();
    });
});

describe("Posebridge ended under an open page, then started again", () => {
    let program;
    let root;
    let receiver;
    let tab;

    after(async () => {
        receiver?.close();
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    const noticeState = () => tab.page.evaluate(() => {
        const alerts = [...document.querySelectorAll("[role=alert]")];
        const buttons = [...document.querySelectorAll("button")];
        return {
            alerts: alerts.map((a) => a.textContent),
            color: alerts.length ? getComputedStyle(alerts[0]).color : null,
            top: alerts.length ? alerts[0].getBoundingClientRect().top : null,
            enabled: buttons.filter((b) => !b.disabled).map((b) => b.textContent),
        };
    });

    test("the notice within 15 s of a console line, buttons disabled; gone and all read again within 10 s of a new start", async (t) => {
        // The first program has no configuration yet.
        program = new Posebridge({ name: "gone-first" });
        await program.start();
        tab = await openPage(chromium, { viewport: { width: 1024, height: 768 } });
        await loaded(tab, SETUP.noConfig);
        assert.deepEqual((await noticeState()).alerts, []);

        program.sendLine();
        assert.equal(await program.wait(5000), 0);
        const ended = Date.now();
        const gone = await until(async () => {
            const s = await noticeState();
            return s.alerts.length > 0 && s;
        }, { timeout: 15000, interval: 100, what: "the notice" });
        t.diagnostic(`the notice showed ${Date.now() - ended} ms after the program ended`);
        assert.deepEqual(gone, { alerts: [PROGRAM_GONE], color: COLORS.red, top: 0, enabled: [] });
        await screenshot(tab.page, "11-program-gone-1024");
        await tab.page.setViewportSize({ width: 1600, height: 1000 });
        await screenshot(tab.page, "11-program-gone-1600");
        // Pressed anyway: nothing goes out.
        const sent = tab.log.requests.length;
        await tab.page.getByRole("button", { name: "Create config.cfg" }).click({ force: true });
        assert.deepEqual(tab.log.requests.slice(sent).filter((r) => r.path === "/create-config"), []);
        // The port stays ours: another test's program in between would be
        // taken for the new one.
        const lock = await program.close({ keepLock: true });

        // The new one has a configuration, TrackIR and a run, all unknown to
        // the page until it reads them again.
        program = new Posebridge({ name: "gone-second" });
        root = path.join(program.tmp, "programs");
        const standIns = makeStandIns(root);
        receiver = await new PoseReceiver().open();
        program.writeConfig(configFor(standIns, receiver.port));
        await runTrackIR(root, standIns);
        await program.start({ lock });
        const restarted = Date.now();
        const suffix = (await (await fetch("http://127.0.0.1:8000/bridge_view.js")).text())
            .match(/ROUTE_SUFFIX = "([a-z0-9]{10})"/)[1];
        assert.equal((await fetch(`http://127.0.0.1:8000/run-application-${suffix}`, { method: "POST" })).status, 200);

        const back = await until(async () => {
            const notice = await noticeState();
            const s = await pageState(tab.page);
            return notice.alerts.length === 0 && JSON.stringify(setupState(s)) === JSON.stringify(SETUP.ready)
                && s.bridgeLabel === "Stop PBR" && s.trackir === "trackir-start.png" && { notice, s };
        }, { timeout: 10000, interval: 100, what: "the notice gone and the new program's state" });
        t.diagnostic(`back ${Date.now() - restarted} ms after the new program started`);
        assert.deepEqual(back.notice.enabled, ["Русский", "English", "Create config.cfg", "Select TrackIR5.exe",
            "Select Opentrack.exe", "Start everything", "Launch Trackir 5", "Stop PBR", "Launch Opentrack",
            "Copy report", "EXIT", "Change\u2026", "Change\u2026", "Save"],
        "every button is back");
        await tab.close();
    });
});
