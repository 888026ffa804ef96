// The set-up walk through the real program: no configuration, creating it,
// choosing both executables in the file dialog (a stand-in zenity) in either
// order, a cancelled dialog, launching the chosen programs, and EXIT.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import {
    COLORS, PAGE, Posebridge, SETUP, killUnder, launchChromium, makeStandIns, openPage, pageState,
    processesUnder, screenshot, setupState, until,
} from "./lib/harness.mjs";

let program;
let chromium;
let tab;
let standIns;
let standInRoot;

before(async () => {
    program = new Posebridge({ name: "setup-flow" });
    standInRoot = path.join(program.tmp, "programs");
    standIns = makeStandIns(standInRoot);
    await program.start();
    chromium = await launchChromium();
    tab = await openPage(chromium);
});

after(async () => {
    await chromium?.close();
    if (standInRoot) await killUnder(standInRoot).catch(() => {});
    await program?.close();
});

async function waitForSetup(expected, what) {
    return until(async () => {
        const state = await pageState(tab.page);
        return JSON.stringify(setupState(state)) === JSON.stringify(expected) && state;
    }, { what });
}

async function load(expected, what) {
    const checks = tab.requestsTo("/check-config-exists").length;
    await tab.page.goto(PAGE);
    await until(() => tab.requestsTo("/check-config-exists").length > checks, { what: "the configuration check" });
    return waitForSetup(expected, what);
}

// Clicks a select button with the stand-in dialog answering `file` (or
// cancelling) and waits until the reply's text is shown.
async function select(label, file) {
    if (file) program.zenity.choose(file);
    else program.zenity.cancel();
    const calls = program.zenity.calls().length;
    const [response] = await Promise.all([
        tab.page.waitForResponse((r) => new URL(r.url()).pathname === "/select-file"),
        tab.page.getByRole("button", { name: label }).click(),
    ]);
    const text = await response.text();
    assert.equal(program.zenity.calls().length, calls + 1, "one dialog per click");
    return until(async () => {
        const state = await pageState(tab.page);
        return state.message === text && state;
    }, { what: `the reply to ${label}` });
}

async function create() {
    await tab.page.getByRole("button", { name: "Create config.cfg" }).click();
    return waitForSetup(SETUP.choosing, "Choosing files");
}

test("no configuration: create it, cancel a dialog, choose opentrack then TrackIR", async () => {
    let state = await load(SETUP.noConfig, "No configuration");
    assert.equal(state.message, "");
    assert.ok(!fs.existsSync(program.configFile));
    await screenshot(tab.page, "02-no-configuration");

    // "Launch Opentrack" is offered from the start; pressed too early, it
    // says what to do first, and the program goes on.
    await tab.page.getByRole("button", { name: "Launch Opentrack" }).click();
    state = await until(async () => {
        const s = await pageState(tab.page);
        return s.message && s;
    }, { what: "the launch's message" });
    assert.deepEqual([state.message, state.messageColor],
        ["Could not launch opentrack: create config.cfg and choose opentrack.exe first.", COLORS.red]);
    assert.deepEqual(setupState(state), SETUP.noConfig);
    await screenshot(tab.page, "02b-launch-before-config");
    assert.match(program.stderr.has("Error opening config file: "), /No such file or directory$/);
    const ping = await fetch("http://127.0.0.1:8000/keep-alive");
    assert.equal(ping.status, 200);
    assert.equal(program.proc.exitCode, null, "the program still runs");
    assert.ok(!fs.existsSync(program.configFile));

    state = await create();
    assert.deepEqual([state.message, state.messageColor], ["Config file created successfully.", COLORS.green]);
    assert.equal(fs.readFileSync(program.configFile).length, 144, "the default file");
    await screenshot(tab.page, "03-choosing-files");

    state = await select("Select Opentrack.exe", null);
    assert.deepEqual([state.message, state.messageColor], ["No file selected", COLORS.red]);
    assert.deepEqual(setupState(state), SETUP.choosing);
    assert.match(program.zenity.calls().at(-1), /Select Opentrack Executable/);
    await screenshot(tab.page, "04-dialog-cancelled");

    state = await select("Select Opentrack.exe", standIns.opentrack);
    assert.deepEqual([state.message, state.messageColor], [`Selected file: ${standIns.opentrack}`, COLORS.darkgreen]);
    assert.deepEqual(setupState(state), SETUP.opentrackChosen);

    state = await select("Select TrackIR5.exe", standIns.trackirExe);
    assert.deepEqual([state.message, state.messageColor], [`Selected file: ${standIns.trackirExe}`, COLORS.darkgreen]);
    assert.deepEqual(setupState(state), SETUP.ready);
    assert.match(program.zenity.calls().at(-1), /Select TrackIR Executable/);
    await screenshot(tab.page, "05-ready");

    const config = program.readConfig();
    assert.equal(config.opentrack_path, standIns.opentrack);
    assert.equal(path.resolve(config.trackir_path), standIns.trackir, "the folder that holds TrackIR5.exe");
    assert.equal(config.host, "localhost");
    assert.equal(config.port, "4242");
});

test("with the configuration present the page goes straight to Ready", async () => {
    const seen = [];
    const watch = setInterval(async () => {
        seen.push(setupState(await pageState(tab.page).catch(() => ({ shown: {} }))));
    }, 20);
    const state = await load(SETUP.ready, "Ready");
    clearInterval(watch);
    assert.equal(state.message, "", "a reload starts with an empty message box");
    assert.ok(!seen.some((s) => s.trackirSelect || s.opentrackSelect), "no file-selection section shown");
});

test("the launch buttons start the chosen programs", async () => {
    assert.deepEqual(processesUnder(standInRoot), []);
    await tab.page.getByRole("button", { name: "Launch Trackir 5" }).click();
    await until(() => tab.consoleHas("Trackir 5 launched successfully", "log"), { what: "console line" });
    const trackir = await until(() => processesUnder(standInRoot).find((p) => p.comm === "TrackIR5.exe"),
        { what: "TrackIR5.exe to run" });

    await tab.page.getByRole("button", { name: "Launch Opentrack" }).click();
    await until(() => tab.consoleHas("Opentrack launched successfully", "log"), { what: "console line" });
    const opentrack = await until(() => processesUnder(standInRoot).find((p) => p.comm === "opentrack.exe"),
        { what: "opentrack.exe to run" });
    assert.notEqual(trackir.pid, opentrack.pid);
    assert.equal((await pageState(tab.page)).message, "", "the page itself does not change");
    await killUnder(standInRoot);
});

test("the other order: TrackIR first, then opentrack, after the file was removed", async () => {
    fs.rmSync(program.configFile);
    await load(SETUP.noConfig, "No configuration after a reload");
    await create();

    let state = await select("Select TrackIR5.exe", standIns.trackirExe);
    assert.deepEqual(setupState(state), SETUP.trackirChosen);
    assert.equal(state.messageColor, COLORS.darkgreen);

    state = await select("Select Opentrack.exe", null);
    assert.deepEqual([state.message, state.messageColor], ["No file selected", COLORS.red]);
    assert.deepEqual(setupState(state), SETUP.trackirChosen, "the opentrack selection is still offered");

    state = await select("Select Opentrack.exe", standIns.opentrack);
    assert.deepEqual([state.message, state.messageColor], [`Selected file: ${standIns.opentrack}`, COLORS.darkgreen]);
    assert.deepEqual(setupState(state), SETUP.ready, "Launch Trackir 5 only after the second success");
    assert.equal(path.resolve(program.readConfig().trackir_path), standIns.trackir);
});

test("EXIT shows the exit page and the program ends with status 0", async () => {
    await tab.page.getByRole("button", { name: "EXIT" }).click();
    await tab.page.waitForURL("**/exit.html");
    assert.equal(await tab.page.locator("h1").textContent(),
        "The application has been terminated. You can close this window.");
    await program.stdout.waitFor("Exit command received");
    assert.equal(await program.wait(5000), 0);
});
