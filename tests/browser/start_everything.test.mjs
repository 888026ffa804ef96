// "Start everything" in chromium against the real program, with the
// stand-in TrackIR 5, whose software comes up several seconds after its
// process appears, and an opentrack stand-in: the steps as the page shows
// them, a second tab that follows, and a step that fails.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
    COLORS, PAGE, PoseReceiver, Posebridge, SETUP, configFor, killUnder, launchChromium, makeStandIns, openPage,
    pageState, screenshot, setupState, until,
} from "./lib/harness.mjs";

const TEXTS = {
    trackir: "Starting TrackIR 5\u2026",
    bridge: "Connecting to TrackIR\u2026",
    opentrack: "Starting opentrack\u2026",
    done: "All running: press Start in opentrack",
};
const ORDER = [TEXTS.trackir, TEXTS.bridge, TEXTS.opentrack, TEXTS.done];
const WORKING = "rgb(51, 51, 51)";
// Long enough that a tab reading every 5 s while idle sees the bridge's
// step.
const STARTUP_SECONDS = 8;
const LINE = "[Info] Start everything: ";

let chromium;
let program;
let root;
let standIns;
let receiver;

before(async () => {
    chromium = await launchChromium();
    receiver = await new PoseReceiver().open();
    program = new Posebridge({
        name: "start-everything",
        keepAlive: true,
        env: { NPSIM_STARTUP: String(STARTUP_SECONDS), NPSIM_RATE: "120" },
    });
    root = path.join(program.tmp, "programs");
    standIns = makeStandIns(root);
    program.extraEnv.NPSIM_READY = path.join(program.tmp, "trackir-ready");
    program.writeConfig(configFor(standIns, receiver.port));
    await program.start();
});

after(async () => {
    receiver?.close();
    if (root) await killUnder(root).catch(() => {});
    await program?.close();
    await chromium?.close();
});

async function readyPage(viewport = { width: 1600, height: 1000 }) {
    const tab = await openPage(chromium, { viewport });
    await tab.page.goto(PAGE);
    await until(async () => JSON.stringify(setupState(await pageState(tab.page))) === JSON.stringify(SETUP.ready),
        { what: "Ready" });
    // Every text that the line under the button shows, with its colour and
    // whether the button was held then.
    await tab.page.evaluate(() => {
        window.shown = [];
        const line = document.getElementById("start-everything-state");
        const button = document.getElementById("start-everything-button");
        const note = () => {
            const text = line.textContent;
            if (text && window.shown.at(-1)?.text !== text) {
                window.shown.push({ text, color: getComputedStyle(line).color,
                    held: button.disabled && button.getAttribute("aria-busy") === "true" });
            }
        };
        new MutationObserver(note).observe(line, { childList: true, characterData: true, subtree: true });
    });
    return tab;
}

const shown = (tab) => tab.page.evaluate(() => window.shown);

const lineState = (tab) => tab.page.evaluate(() => {
    const line = document.getElementById("start-everything-state");
    const button = document.getElementById("start-everything-button");
    return {
        text: line.textContent,
        shown: getComputedStyle(line).display !== "none",
        color: getComputedStyle(line).color,
        held: button.disabled && button.getAttribute("aria-busy") === "true",
    };
});

async function screenshots(tab, name) {
    for (const width of [960, 1024, 1600]) {
        await tab.page.setViewportSize({ width, height: 900 });
        await screenshot(tab.page, `${name}-${width}`);
    }
    await tab.page.setViewportSize({ width: 1600, height: 1000 });
}

describe("Start everything", () => {
    test("from a fresh page it reaches All running, showing each step, and a second tab follows", async () => {
        const first = await readyPage();
        const second = await readyPage();
        assert.deepEqual(await lineState(first), { text: "", shown: false, color: WORKING, held: false });

        await first.page.getByRole("button", { name: "Start everything" }).click();
        // The second tab has not pressed anything: it reads the step and holds
        // its button while the start waits for TrackIR's software.
        const following = await until(async () => {
            const s = await lineState(second);
            return s.text === TEXTS.bridge && s;
        }, { timeout: 12000, what: "the second tab on the bridge's step" });
        assert.deepEqual(following, { text: TEXTS.bridge, shown: true, color: WORKING, held: true });
        await screenshots(second, "start-everything-connecting");
        // A press there meanwhile starts nothing more.
        const again = await second.page.evaluate(async () => {
            const reply = await fetch("/start-everything", { method: "POST" });
            return [reply.status, (await reply.json()).running];
        });
        assert.deepEqual(again, [200, true]);

        const done = await until(async () => {
            const s = await lineState(first);
            return s.text === TEXTS.done && s;
        }, { timeout: 40000, what: "All running" });
        assert.deepEqual(done, { text: TEXTS.done, shown: true, color: COLORS.darkgreen, held: false });
        const steps = await shown(first);
        const texts = steps.map((s) => s.text);
        assert.equal(texts[0], TEXTS.trackir);
        assert.ok(texts.includes(TEXTS.bridge), texts.join(" | "));
        assert.deepEqual(texts, ORDER.filter((t) => texts.includes(t)), "in their order");
        for (const step of steps.slice(0, -1)) assert.deepEqual([step.color, step.held], [WORKING, true], step.text);

        // The bridge button, the arrow and both pictures follow within a
        // reading, in both tabs; poses reach opentrack.
        for (const tab of [first, second]) {
            await until(async () => {
                const s = await pageState(tab.page);
                return s.bridgeLabel === "Stop PBR" && s.arrow === "arrow.png" && s.trackir === "trackir-start.png"
                    && s.opentrack === "opentrack-start.png";
            }, { timeout: 12000, what: "the pictures and the bridge button" });
        }
        await until(() => lineState(second).then((s) => s.text === TEXTS.done), { timeout: 6000, what: "tab two" });
        await until(() => receiver.countSince(Date.now() - 1000) > 50, { what: "poses" });
        assert.equal(program.stdout.lines.filter((l) => l === LINE + "starting TrackIR 5").length, 1);
        assert.ok(!program.stdout.has("[FAIL]"), program.stdout.text());
        assert.ok(!program.stdout.has("Press [Enter] to exit"));
        await screenshots(first, "start-everything-all-running");
        await first.close();
        await second.close();
    });

    test("a step that fails shows its button's own message, in red", async () => {
        const gone = path.join(root, "gone", "opentrack.exe");
        await killUnder(standIns.opentrackDir);
        program.writeConfig(configFor({ ...standIns, opentrack: gone }, receiver.port));
        const tab = await readyPage();
        await tab.page.getByRole("button", { name: "Start everything" }).click();
        const failed = await until(async () => {
            const s = await lineState(tab);
            return s.color === COLORS.red && s;
        }, { timeout: 15000, what: "the failure" });
        assert.deepEqual(failed, {
            text: `opentrack.exe not found: ${gone}\nChoose it again under Settings.`,
            shown: true, color: COLORS.red, held: false,
        });
        // TrackIR and the bridge ran already: nothing was started again.
        assert.ok(program.stdout.has(LINE + "TrackIR 5 is already running"));
        assert.ok(program.stdout.has(LINE + "the bridge is already running"));
        assert.equal((await pageState(tab.page)).bridgeLabel, "Stop PBR");
        await screenshots(tab, "start-everything-failed");
        await tab.close();
    });
});
