// The launch buttons against the real program when the program already
// runs or its file is gone, and the warning for a second opentrack, with
// stand-in processes named as the real programs. The status poll runs on
// the real clock: 10 s between readings.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
    COLORS, PAGE, PoseReceiver, Posebridge, SETUP, killUnder, launchChromium, makeStandIns, openPage, othersRunning,
    pageState, processesUnder, screenshot, setupState, sleep, until,
} from "./lib/harness.mjs";

const COPIES_WARNING = (count) => `${count} copies of opentrack are running: poses reach only one of them. ` +
    "Close the others (look in the tray too).";

let chromium;

before(async () => {
    chromium = await launchChromium();
});

after(async () => {
    await chromium?.close();
});

async function readyPage(viewport) {
    const tab = await openPage(chromium, viewport ? { viewport } : {});
    await tab.page.goto(PAGE);
    await until(async () => JSON.stringify(setupState(await pageState(tab.page))) === JSON.stringify(SETUP.ready),
        { what: "Ready" });
    return tab;
}

// Starts `file` as a process of its own; gives it once the process list
// shows it under `name`.
async function run(file, root, name) {
    const before = processesUnder(root).filter((p) => p.comm === name).length;
    const child = spawn(file, [], { stdio: "ignore", detached: true });
    child.unref();
    await until(() => processesUnder(root).filter((p) => p.comm === name).length > before, { what: name });
    return child;
}

// What the page shows of opentrack's copies: the note under its picture,
// with its place, and the health line.
function copiesState(page) {
    return page.evaluate(() => {
        const note = document.getElementById("opentrack-copies");
        const picture = document.getElementById("statusImageOpentrack").getBoundingClientRect();
        const box = note.getBoundingClientRect();
        const health = document.getElementById("bridge-health");
        const part = health.querySelector(".health-warning");
        return {
            note: note.hidden ? null : note.textContent,
            noteColor: getComputedStyle(note).color,
            underPicture: box.top >= picture.bottom && box.left >= picture.left - 1 && box.right <= picture.right + 1,
            health: health.textContent,
            healthPartColor: part ? getComputedStyle(part).color : null,
        };
    });
}

describe("a launch of a program that runs, or whose file is gone", () => {
    let program;
    let root;
    let standIns;

    before(async () => {
        program = new Posebridge({ name: "program-launch", keepAlive: true });
        root = path.join(program.tmp, "programs");
        standIns = makeStandIns(root);
        program.writeConfig([
            "host=localhost",
            "port=4242",
            `trackir_path=${standIns.trackir}`,
            `opentrack_path=${standIns.opentrack}`,
        ]);
        await program.start();
    });

    after(async () => {
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    test("a second press starts no second copy and says so in brown", async (t) => {
        if (othersRunning("opentrack.exe", root)) {
            t.skip("another opentrack.exe runs on this machine: the first press would be refused too");
            return;
        }
        const tab = await readyPage();
        await tab.page.getByRole("button", { name: "Launch Opentrack" }).click();
        await until(() => processesUnder(root).some((p) => p.comm === "opentrack.exe"), { what: "opentrack.exe" });
        const first = await pageState(tab.page);
        assert.equal(first.message, "", "the first launch is quiet, as before");
        // The program exists by the time of the reply, so the page asks at
        // once rather than at its next reading, 10 s on.
        await until(async () => (await pageState(tab.page)).opentrack === "opentrack-start.png",
            { timeout: 3000, what: "the opentrack picture to turn" });

        await tab.page.getByRole("button", { name: "Launch Opentrack" }).click();
        const state = await until(async () => {
            const s = await pageState(tab.page);
            return s.message && s;
        }, { what: "the reply on the page" });
        assert.deepEqual([state.message, state.messageColor], ["opentrack is already running", COLORS.brown]);
        assert.equal(state.opentrack, "opentrack-start.png");
        await sleep(500);
        assert.equal(processesUnder(root).filter((p) => p.comm === "opentrack.exe").length, 1, "one opentrack");
        assert.ok(!program.stdout.has("[FAIL]"));
        await screenshot(tab.page, "launch-already-running-1600");
        await tab.page.setViewportSize({ width: 1024, height: 768 });
        await screenshot(tab.page, "launch-already-running-1024");
        await tab.close();
    });

    test("a file that has gone since it was chosen: the program's words in red, and where to choose it again", async (t) => {
        await killUnder(root);
        if (othersRunning("TrackIR5.exe", root)) {
            t.skip("another TrackIR5.exe runs on this machine: the press would be answered 409");
            return;
        }
        const moved = path.join(root, "moved");
        program.writeConfig([`trackir_path=${moved}`, `opentrack_path=${standIns.opentrack}`]);
        const tab = await readyPage({ width: 1024, height: 768 });
        await tab.page.getByRole("button", { name: "Launch Trackir 5" }).click();
        const message = `TrackIR5.exe not found: ${moved}/TrackIR5.exe`;
        const state = await until(async () => {
            const s = await pageState(tab.page);
            return s.message && s;
        }, { what: "the reply on the page" });
        assert.deepEqual([state.message, state.messageColor],
            [`${message}\nChoose it again under Settings.`, COLORS.red]);
        assert.equal(await program.stdout.waitFor("[FAIL] "), `[FAIL] ${message}`);
        // The hint reads as a line of its own.
        const lines = await tab.page.evaluate(() => document.getElementById("messageContainer").innerText.split("\n"));
        assert.deepEqual(lines, [message, "Choose it again under Settings."]);
        await screenshot(tab.page, "launch-file-missing-1024");
        await tab.close();
    });
});

describe("two copies of opentrack", () => {
    let program;
    let root;
    let receiver;

    before(async () => {
        program = new Posebridge({ name: "opentrack-copies" });
        root = path.join(program.tmp, "programs");
        const standIns = makeStandIns(root);
        receiver = await new PoseReceiver().open();
        program.writeConfig([
            "host=localhost",
            `port=${receiver.port}`,
            `trackir_path=${standIns.trackir}`,
            `opentrack_path=${standIns.opentrack}`,
        ]);
        // A second copy of the opentrack stand-in, in a folder of its own,
        // as a copy started from another shortcut would be.
        const second = path.join(root, "opentrack-tray");
        fs.mkdirSync(second);
        fs.copyFileSync(standIns.opentrack, path.join(second, "opentrack.exe"));
        fs.chmodSync(path.join(second, "opentrack.exe"), 0o755);
        program.copies = [standIns.opentrack, path.join(second, "opentrack.exe")];
        program.trackirExe = standIns.trackirExe;
        await program.start();
    });

    after(async () => {
        receiver?.close();
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    test("the warning under the picture and in the health line, gone within 10 s of one copy's end", async (t) => {
        if (othersRunning("opentrack.exe", root)) {
            t.skip("another opentrack.exe runs on this machine: the count would hold it too");
            return;
        }
        await run(program.trackirExe, root, "TrackIR5.exe");
        const first = await run(program.copies[0], root, "opentrack.exe");
        const tab = await readyPage();
        await tab.page.getByRole("button", { name: "Launch PBR" }).click();
        await until(async () => /^\d+ poses\/s/.test((await pageState(tab.page)).health),
            { timeout: 5000, what: "the health line" });
        let state = await copiesState(tab.page);
        assert.equal(state.note, null, "one copy: no warning");
        assert.ok(!state.health.includes("copies"), state.health);

        await run(program.copies[1], root, "opentrack.exe");
        const warning = COPIES_WARNING(2);
        state = await until(async () => {
            const s = await copiesState(tab.page);
            return s.note && s.health.endsWith(warning) && s;
        }, { timeout: 15000, what: "the warning after the next reading" });
        assert.equal(state.note, warning);
        assert.equal(state.noteColor, COLORS.brown);
        assert.equal(state.healthPartColor, COLORS.brown);
        assert.ok(state.underPicture, "the note sits under the opentrack picture");
        // After the receiver's own warning, if any: it is no opentrack.
        assert.match(state.health, /^\d+ poses\/s .*→ localhost:\d+ \u2014 (.* \u2014 )?2 copies of opentrack/);
        // The pictures and the bridge are as they were.
        const page = await pageState(tab.page);
        assert.deepEqual([page.opentrack, page.arrow, page.bridgeLabel], ["opentrack-start.png", "arrow.png", "Stop PBR"]);
        await screenshot(tab.page, "opentrack-copies-1600");
        await tab.page.setViewportSize({ width: 1024, height: 768 });
        await screenshot(tab.page, "opentrack-copies-1024");

        // The player closes one: the next reading takes the warning away.
        process.kill(-first.pid, "SIGKILL");
        const closed = Date.now();
        await until(async () => {
            const s = await copiesState(tab.page);
            return s.note === null && !s.health.includes("copies") && /^\d+ poses\/s/.test(s.health);
        }, { timeout: 12000, interval: 100, what: "the warning to go" });
        const took = Date.now() - closed;
        // One status reading every 10 s, plus its request.
        assert.ok(took <= 10500, `the warning went ${took} ms after the copy ended`);
        await tab.close();
    });
});
