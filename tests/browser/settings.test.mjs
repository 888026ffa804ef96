// The settings view through the real program: the values as config.cfg
// holds them, the switch that keeps Posebridge running, a refused and an
// accepted port, the saved port after a
// reload and in the bridge's datagrams, a program chosen again through the
// stand-in dialog, and a layout that does not move when the view opens.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import {
    BUILD_DIR, PAGE, PoseReceiver, Posebridge, SETUP, killUnder, launchChromium, makeStandIns, openPage,
    pageState, processesUnder, setupState, until,
} from "./lib/harness.mjs";

// Looked at by hand, not committed.
const SHOTS = path.join(BUILD_DIR, "settings-screenshots");
const DARK_GREEN = "rgb(0, 100, 0)";
const RED = "rgb(255, 0, 0)";
const NEW_PORT = 4343;

let program;
let chromium;
let tab;
let standIns;
let root;
let receiver;

before(async () => {
    program = new Posebridge({ name: "settings" });
    root = path.join(program.tmp, "programs");
    standIns = makeStandIns(root);
    // A line that a rewrite keeps and the setting that is about to change.
    program.writeConfig([
        "host=localhost",
        "port=4242",
        `trackir_path=${standIns.trackir}`,
        `opentrack_path=${standIns.opentrack}`,
        "extra=kept",
    ]);
    receiver = await new PoseReceiver().open(NEW_PORT);
    await program.start();
    chromium = await launchChromium();
    tab = await openPage(chromium);
});

after(async () => {
    receiver?.close();
    await chromium?.close();
    if (root) await killUnder(root).catch(() => {});
    await program?.close();
});

async function readyPage() {
    await tab.page.goto(PAGE);
    await until(async () => JSON.stringify(setupState(await pageState(tab.page))) === JSON.stringify(SETUP.ready),
        { what: "Ready" });
}

function settingsView() {
    return tab.page.evaluate(() => {
        const text = (id) => document.getElementById(id).textContent;
        const section = document.getElementById("settings-section");
        return {
            shown: getComputedStyle(section).display !== "none",
            open: section.open,
            summary: section.querySelector("summary").textContent,
            trackir: text("settings-trackir"),
            opentrack: text("settings-opentrack"),
            host: document.getElementById("settings-host").value,
            port: document.getElementById("settings-port").value,
            file: text("settings-file"),
            note: getComputedStyle(document.getElementById("settings-bridge-note")).display !== "none",
            keepRunning: document.getElementById("settings-keep-running").checked,
            autostart: document.getElementById("settings-autostart").checked,
        };
    });
}

// Where every other element of the page stands, and whether it can be
// seen at its middle (nothing drawn over it).
function layout() {
    return tab.page.evaluate(() => {
        const ids = ["logo", "config-section", "trackir-select-section", "opentrack-select-section",
            "trackir-section", "app2-section", "app3-section", "messageContainer", "statusImageTrackir",
            "statusImageArrow", "statusImageOpentrack"];
        const elements = [...ids.map((id) => document.getElementById(id)),
            document.querySelector(".config-path"), document.querySelector(".exit-button")];
        return elements.map((e) => {
            const r = e.getBoundingClientRect();
            // Near the top left corner, which every window width shows.
            const x = r.left + Math.min(r.width / 2, 10);
            const y = r.top + Math.min(r.height / 2, 10);
            const top = r.width > 0 ? document.elementFromPoint(x - scrollX, y - scrollY) : null;
            return {
                what: e.id || e.className,
                // A hidden section has no place on the page, wherever it
                // is scrolled to.
                box: (r.width === 0 && r.height === 0 ? [0, 0, 0, 0]
                    : [r.left + scrollX, r.top + scrollY, r.width, r.height]).map(Math.round),
                seen: r.width === 0 || e.contains(top),
            };
        });
    });
}

async function message() {
    const state = await pageState(tab.page);
    return { text: state.message, color: state.messageColor };
}

async function save(port) {
    await tab.page.getByLabel("Port").fill(String(port));
    // Emptied first, so that the wait below sees this save's message and
    // not the last one's.
    await tab.page.evaluate(() => { document.getElementById("messageContainer").textContent = ""; });
    const [response] = await Promise.all([
        tab.page.waitForResponse((r) => new URL(r.url()).pathname === "/settings" && r.request().method() === "POST"),
        tab.page.getByRole("button", { name: "Save" }).click(),
    ]);
    const text = await response.text();
    await until(async () => (await message()).text !== "", { what: "the save's message" });
    return { status: response.status(), text };
}

async function openSettings() {
    const reads = tab.requestsTo("/settings").length;
    await tab.page.getByText("Settings", { exact: true }).click();
    await until(async () => (await settingsView()).open, { what: "the open section" });
    await until(() => tab.requestsTo("/settings").length > reads, { what: "the settings read" });
    await until(async () => (await settingsView()).file !== "", { what: "the values" });
}

test("closed at load; opening it moves nothing and covers nothing but a row of pictures under it, at 1,024 and 1,600 px", async () => {
    fs.mkdirSync(SHOTS, { recursive: true });
    for (const width of [1024, 1600]) {
        await tab.page.setViewportSize({ width, height: 900 });
        await readyPage();
        await until(async () => (await settingsView()).shown, { what: "the Settings section" });
        const closed = await settingsView();
        assert.equal(closed.open, false, "closed at load");
        assert.equal(closed.summary, "Settings");
        // Beside the left column the pictures stay in view. Where they
        // stand under it they may need scrolling down to, and the open view
        // lies over them rather than push them down; everything else stays
        // in view.
        const pictures = ["statusImageTrackir", "statusImageArrow", "statusImageOpentrack"];
        const mustShow = (elements) =>
            width >= 1600 ? elements : elements.filter((e) => !pictures.includes(e.what));
        const before = await layout();
        assert.ok(mustShow(before).every((e) => e.seen), JSON.stringify(before));

        await openSettings();
        // The click scrolls the summary into view where the window is short
        // of the page; what the open view covers is judged from the top.
        await tab.page.evaluate(() => window.scrollTo(0, 0));
        const after = await layout();
        const boxes = (elements) => elements.map(({ what, box }) => ({ what, box }));
        assert.deepEqual(boxes(after), boxes(before), `at ${width} px`);
        assert.ok(mustShow(after).every((e) => e.seen), `at ${width} px: ${JSON.stringify(after)}`);
        await tab.page.screenshot({ path: path.join(SHOTS, `settings-open-${width}.png`), fullPage: true });
    }
});

test("the four values and the file's path, as the file holds them", async () => {
    const view = await settingsView();
    assert.deepEqual(
        [view.trackir, view.opentrack, view.host, view.port, view.file, view.note],
        [standIns.trackir, standIns.opentrack, "localhost", "4242", program.configFile, false]);
});

// Each switch of the file's: saved as it is clicked, sending only itself.
const SWITCHES = [
    ["When Posebridge starts: start everything", "autostart", "autostart"],
    ["Keep Posebridge running while the bridge runs, even with this page closed", "keep_running", "keepRunning"],
];

test("each switch is saved as it is clicked, kept after a reload, and unsaved text stays", async () => {
    for (const [label, key, field] of SWITCHES) {
        const before = fs.readFileSync(program.configFile, "utf8");
        assert.equal((await settingsView())[field], false, key);
        // A host being typed is not saved with the switch, nor wiped by it.
        await tab.page.getByLabel("Host").fill("typed-not-saved");
        async function click() {
            await tab.page.evaluate(() => { document.getElementById("messageContainer").textContent = ""; });
            const [response] = await Promise.all([
                tab.page.waitForResponse((r) => new URL(r.url()).pathname === "/settings" && r.request().method() === "POST"),
                tab.page.getByLabel(label).click(),
            ]);
            await until(async () => (await message()).text !== "", { what: "the save's message" });
            return response.request().postData();
        }
        assert.equal(await click(), `${key}=1`);
        assert.deepEqual(await message(), { text: "Settings saved.", color: DARK_GREEN });
        assert.equal(fs.readFileSync(program.configFile, "utf8"), before + `\n${key}=1`);
        assert.equal((await settingsView()).host, "typed-not-saved");
        await tab.page.screenshot({ path: path.join(SHOTS, `settings-${key}.png`), fullPage: true });

        await readyPage();
        await openSettings();
        assert.equal((await settingsView())[field], true, `${key} checked after a reload`);
        assert.equal(await click(), `${key}=0`);
        assert.equal((await settingsView())[field], false);
        assert.equal(fs.readFileSync(program.configFile, "utf8"), before, "the file byte for byte as it was");
        await readyPage();
        await openSettings();
    }
});

test("a reading of the file that answers while the player types leaves the typed host and port", async () => {
    await readyPage();
    // The read that opening the section asks for is held until the typing
    // is done, as a slow answer would be.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const hold = async (route) => {
        if (route.request().method() === "GET") await held;
        await route.continue();
    };
    await tab.page.route("**/settings", hold);
    try {
        const reads = tab.requestsTo("/settings").length;
        await tab.page.getByText("Settings", { exact: true }).click();
        await until(() => tab.requestsTo("/settings").length > reads, { what: "the settings read" });
        await tab.page.getByLabel("Host").fill("typed-while-reading");
        await tab.page.getByLabel("Port").fill("4999");
        // Emptied, so that the wait below sees this reading shown.
        await tab.page.evaluate(() => { document.getElementById("settings-file").textContent = ""; });
        release();
        await until(async () => (await settingsView()).file !== "", { what: "the values" });
        const view = await settingsView();
        assert.deepEqual([view.host, view.port], ["typed-while-reading", "4999"]);
    } finally {
        release();
        await tab.page.unroute("**/settings", hold);
    }
    // Closed and opened again, the section reads the file anew; the
    // unsaved text is still the player's.
    await tab.page.getByText("Settings", { exact: true }).click();
    await until(async () => !(await settingsView()).open, { what: "the closed section" });
    await tab.page.evaluate(() => { document.getElementById("settings-file").textContent = ""; });
    await tab.page.getByText("Settings", { exact: true }).click();
    await until(async () => (await settingsView()).file !== "", { what: "the values" });
    const reopened = await settingsView();
    assert.deepEqual([reopened.open, reopened.host, reopened.port], [true, "typed-while-reading", "4999"]);
    // Once saved, the fields are the file's again: a change of the file
    // from elsewhere shows at the next reading.
    const original = fs.readFileSync(program.configFile);
    await tab.page.getByLabel("Host").fill("localhost");
    assert.equal((await save(4242)).status, 200);
    try {
        fs.writeFileSync(program.configFile, String(original).replace("port=4242", "port=4444"));
        await tab.page.getByText("Settings", { exact: true }).click();
        await until(async () => !(await settingsView()).open, { what: "the closed section" });
        await tab.page.evaluate(() => { document.getElementById("settings-file").textContent = ""; });
        await tab.page.getByText("Settings", { exact: true }).click();
        await until(async () => (await settingsView()).file !== "", { what: "the values" });
        const view = await settingsView();
        assert.deepEqual([view.host, view.port], ["localhost", "4444"]);
    } finally {
        fs.writeFileSync(program.configFile, original);
    }
    // A reload forgets what was typed and shows the file again.
    await readyPage();
    await openSettings();
    const view = await settingsView();
    assert.deepEqual([view.host, view.port], ["localhost", "4242"]);
});

test("a refused port in red leaves the file; 4343 is saved in dark green and kept after a reload", async () => {
    const before = fs.readFileSync(program.configFile);
    const refused = await save(0);
    assert.equal(refused.status, 400);
    assert.deepEqual(await message(), { text: refused.text.trim(), color: RED });
    assert.match(refused.text, /^Invalid port: /);
    assert.deepEqual(fs.readFileSync(program.configFile), before, "the file byte for byte as it was");

    const saved = await save(NEW_PORT);
    assert.equal(saved.status, 200);
    assert.deepEqual(await message(), { text: "Settings saved.", color: DARK_GREEN });
    const config = program.readConfig();
    assert.equal(config.port, String(NEW_PORT));
    assert.equal(config.extra, "kept");

    await readyPage();
    await openSettings();
    assert.equal((await settingsView()).port, String(NEW_PORT));
});

test("the bridge sends to the saved port, and the view says a change waits for the next start", async () => {
    await tab.page.getByRole("button", { name: "Launch Trackir 5" }).click();
    await until(() => processesUnder(root).some((p) => p.comm === "TrackIR5.exe"), { what: "TrackIR5.exe" });
    const since = Date.now();
    await tab.page.getByRole("button", { name: "Launch PBR" }).click();
    await until(async () => (await pageState(tab.page)).bridgeLabel === "Stop PBR", { what: "Stop PBR" });
    await until(() => receiver.countSince(since) >= 20, { what: `datagrams at ${NEW_PORT}` });
    assert.equal(receiver.last().length, 48);
    assert.equal((await settingsView()).note, true, "the note while the bridge runs");

    await tab.page.getByRole("button", { name: "Stop PBR" }).click();
    await until(async () => (await pageState(tab.page)).bridgeLabel === "Launch PBR", { what: "Launch PBR" });
    assert.equal((await settingsView()).note, false);
});

test("Change… for opentrack runs the selection in the old path's folder and shows the new path", async () => {
    const chosen = path.join(root, "другой opentrack", "opentrack.exe");
    fs.mkdirSync(path.dirname(chosen), { recursive: true });
    program.zenity.choose(chosen);
    const calls = program.zenity.calls().length;
    await tab.page.getByRole("button", { name: "Change…" }).nth(1).click();
    await until(async () => (await settingsView()).opentrack === chosen, { what: "the new path in the view" });
    assert.deepEqual(await message(), { text: "Selected file: " + chosen, color: DARK_GREEN });
    const dialogCalls = program.zenity.calls();
    assert.equal(dialogCalls.length, calls + 1);
    assert.match(dialogCalls.at(-1), /--title=Select Opentrack Executable/);
    assert.ok(dialogCalls.at(-1).endsWith(`--filename=${standIns.opentrackDir}/`), dialogCalls.at(-1));
    assert.equal(program.readConfig().opentrack_path, chosen);
    assert.equal(program.readConfig().port, String(NEW_PORT));
    // The set-up flow stays where it was.
    assert.deepEqual(setupState(await pageState(tab.page)), SETUP.ready);
});
