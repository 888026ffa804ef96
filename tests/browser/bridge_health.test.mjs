// The line under the bridge button that tells the player what becomes of
// the poses, through the real program with the stand-in TrackIR and a UDP
// receiver in opentrack's place that comes and goes. The page asks the
// program every 2 s; each text must show within a few seconds of its cause.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
    COLORS, PAGE, PoseReceiver, Posebridge, SETUP, killUnder, launchChromium, makeStandIns, openPage, pageState,
    processesUnder, screenshot, setupState, until,
} from "./lib/harness.mjs";

const NOBODY = (destination, port) =>
    `Nothing listens at ${destination}: in opentrack choose the input \u201cUDP over network\u201d, ` +
    `port ${port}, and press Start.`;
const STALLED = /^TrackIR sends no new poses for \d+ s: paused \(its pause key\), or the clip is out of the camera's view$/;
const FLOWING = (destination) =>
    new RegExp(`^(\\d+) poses/s \\(TrackIR: (\\d+) new\\) \u2192 ${destination.replace(/[.[\]]/g, "\\$&")}$`);
// Enough of a page poll and a whole second's count, on a busy machine.
const SHOWS_WITHIN = 6000;

let chromium;
let program;
let root;
let standIns;
let tab;
const freezeFile = () => path.join(program.tmp, "frozen");

before(async () => {
    chromium = await launchChromium();
    program = new Posebridge({ name: "bridge-health", env: {} });
    program.extraEnv.NPSIM_FREEZE = freezeFile();
    // As TrackIR's camera does, so that the line shows fewer new poses than sent.
    program.extraEnv.NPSIM_RATE = "120";
    root = path.join(program.tmp, "programs");
    standIns = makeStandIns(root);
    spawn(standIns.trackirExe, [], { stdio: "ignore", detached: true }).unref();
    await until(() => processesUnder(root).some((p) => p.comm === "TrackIR5.exe"), { what: "TrackIR5.exe" });
});

after(async () => {
    await chromium?.close();
    if (root) await killUnder(root).catch(() => {});
    await program?.close();
});

function configure(host, port) {
    program.writeConfig([`host=${host}`, `port=${port}`, `trackir_path=${standIns.trackir}`,
        `opentrack_path=${standIns.opentrack}`]);
}

const line = async () => {
    const s = await pageState(tab.page);
    return s.healthShown ? s.health : null;
};

async function shows(expected, what) {
    const matches = (text) => text !== null && (expected instanceof RegExp ? expected.test(text) : text === expected);
    await until(async () => matches(await line()), { timeout: SHOWS_WITHIN, what })
        .catch(async (error) => {
            throw new Error(`${error.message}; the line reads ${JSON.stringify(await line())}`);
        });
    return line();
}

async function press(label) {
    await tab.page.getByRole("button", { name: label }).click();
    const other = label === "Launch PBR" ? "Stop PBR" : "Launch PBR";
    await until(async () => (await pageState(tab.page)).bridgeLabel === other, { what: other });
}

describe("the bridge's health line", () => {
    let receiver;
    let port;

    before(async () => {
        // A port that the receiver takes later.
        receiver = await new PoseReceiver().open();
        port = receiver.port;
        receiver.close();
        configure("localhost", port);
        await program.start();
        tab = await openPage(chromium);
        await tab.page.goto(PAGE);
        await until(async () => JSON.stringify(setupState(await pageState(tab.page))) === JSON.stringify(SETUP.ready),
            { what: "Ready" });
    });

    after(() => {
        try {
            receiver?.close();
        } catch {
            // Closed already.
        }
    });

    test("takes no room while the bridge is stopped", async () => {
        const state = await pageState(tab.page);
        assert.deepEqual([state.healthShown, state.healthHeight, state.bridgeLabel], [false, 0, "Launch PBR"]);
    });

    test("says that nothing listens, and how to make opentrack listen", async () => {
        await press("Launch PBR");
        await shows(NOBODY(`localhost:${port}`, port), "nothing listens");
        for (const [width, name] of [[1024, "11-health-nobody-listens-1024"], [1600, "11-health-nobody-listens-1600"]]) {
            await tab.page.setViewportSize({ width, height: 1000 });
            await screenshot(tab.page, name);
        }
    });

    test("counts the poses once opentrack listens", async () => {
        receiver = await new PoseReceiver().open(port);
        const text = await shows(FLOWING(`localhost:${port}`), "poses flowing");
        const [poses, frames] = text.match(FLOWING(`localhost:${port}`)).slice(1).map(Number);
        assert.ok(poses > 100 && poses <= 166, text);
        assert.ok(frames > 60 && frames <= 125, text);
        assert.equal((await pageState(tab.page)).healthColor, "rgb(0, 100, 0)");
        for (const [width, name] of [[1024, "12-health-flowing-1024"], [1600, "12-health-flowing-1600"]]) {
            await tab.page.setViewportSize({ width, height: 1000 });
            await screenshot(tab.page, name);
        }
    });

    test("says when TrackIR renews nothing, and no more once it does", async () => {
        fs.writeFileSync(freezeFile(), "");
        await shows(STALLED, "TrackIR stalled");
        await screenshot(tab.page, "13-health-trackir-stalled");
        fs.rmSync(freezeFile());
        await shows(FLOWING(`localhost:${port}`), "poses flowing again");
    });

    test("goes with the stop", async () => {
        await press("Stop PBR");
        const state = await pageState(tab.page);
        assert.deepEqual([state.healthShown, state.healthHeight, state.arrow], [false, 0, "stop.png"]);
    });

    test("says that forwarding stopped, and why, when the way to opentrack goes", {
        skip: process.env.POSEBRIDGE_OWN_NETWORK ? false : "needs a network of its own (root)",
    }, async () => {
        // opentrack on another machine, reached through loopback until the
        // route to it goes, as when a network drops.
        execFileSync("ip", ["route", "add", "192.0.2.0/24", "dev", "lo"]);
        configure("192.0.2.1", 4242);
        await press("Launch PBR");
        await shows(FLOWING("192.0.2.1:4242"), "poses leaving");
        execFileSync("ip", ["route", "replace", "unreachable", "192.0.2.0/24"]);
        await shows("Forwarding stopped: No route to host. Press Stop PBR, then Launch PBR.", "forwarding stopped");
        const state = await pageState(tab.page);
        assert.deepEqual([state.bridgeLabel, state.arrow, state.healthColor], ["Stop PBR", "stop.png", COLORS.red]);
        await screenshot(tab.page, "14-health-forwarding-stopped");
        await press("Stop PBR");
        assert.equal(await line(), null);
    });
});
