// The page's two languages through the real program: the switch at the top
// turns every instruction into English, in each state the page can be in
// (a first run without config.cfg, Ready, a running bridge); the choice
// outlives a reload, reaches config.cfg (at once, or once "Create
// config.cfg" has made the file) and so every other browser; and switching
// takes nothing away from what the page shows.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
    HEALTH_FLOWING, PAGE, PoseReceiver, Posebridge, SETUP, configFor, killUnder, launchChromium, makeStandIns,
    openPage, pageState, processesUnder, screenshot, setupState, until,
} from "./lib/harness.mjs";

let chromium;

before(async () => {
    chromium = await launchChromium();
});

after(async () => {
    await chromium?.close();
});

// Everything the page says in its own language: the instructions and the
// elements that carry a language, read in one round trip. The names on the
// switch are each in their own language and stay so.
function languageState(page) {
    return page.evaluate(() => {
        const cyrillic = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            if (node.parentElement.closest("#language-switch")) continue;
            if (/[\u0400-\u04FF]/.test(node.data)) cyrillic.push(node.data.trim());
        }
        // Each instruction: the text before the first line break of its
        // section (Start everything's has none, only its button), and the
        // centring advice after it.
        const instructions = [document.querySelector(".config-path").firstChild.textContent,
            ...[...document.querySelectorAll("ul > li")].filter((li) => li.firstChild.nodeType === Node.TEXT_NODE)
                .map((li) => li.firstChild.textContent),
            document.querySelector("#app3-section br").nextSibling.textContent];
        return {
            html: document.documentElement.lang,
            configPath: document.querySelector(".config-path").lang,
            list: document.querySelector(".auth-container ul").lang,
            pressed: [...document.querySelectorAll("#language-switch button")]
                .map((b) => [b.textContent, b.getAttribute("aria-pressed")]),
            cyrillic,
            instructions,
        };
    });
}

function pressed(language) {
    return [["Русский", String(language === "ru")], ["English", String(language === "en")]];
}

// Waits until the page reads in `language` throughout; gives its state.
async function waitForLanguage(page, language, what) {
    return until(async () => {
        const state = await languageState(page);
        const whole = state.html === language && state.configPath === language && state.list === language &&
            JSON.stringify(state.pressed) === JSON.stringify(pressed(language));
        return whole && state;
    }, { what: `${language}: ${what}` });
}

async function assertEnglish(page, what) {
    const state = await waitForLanguage(page, "en", what);
    assert.deepEqual(state.cyrillic, [], `no Russian left: ${what}`);
}

async function choose(page, label) {
    await page.getByRole("button", { name: label, exact: true }).click();
}

// The page's own marks of having been loaded: a reload or a navigation
// would take them away.
async function markPage(page) {
    await page.evaluate(() => { window.notReloaded = true; });
}

async function stillSamePage(page) {
    assert.equal(await page.evaluate(() => window.notReloaded === true), true, "the page was not reloaded");
}

async function waitForSetup(page, expected, what) {
    return until(async () => JSON.stringify(setupState(await pageState(page))) === JSON.stringify(expected),
        { what });
}

// Loads the page and waits for its configuration check, so that what the
// page shows then is what it settles on.
async function load(tab, expected, what) {
    const checks = tab.requestsTo("/check-config-exists").length;
    await tab.page.goto(PAGE);
    await until(() => tab.requestsTo("/check-config-exists").length > checks, { what: "the configuration check" });
    await waitForSetup(tab.page, expected, what);
}

function fileLanguage(program) {
    return program.readConfig().language;
}

describe("first run, without config.cfg", () => {
    let program;
    let root;
    let standIns;
    let tab;
    let russian;

    before(async () => {
        program = new Posebridge({ name: "language-first-run" });
        root = path.join(program.tmp, "programs");
        standIns = makeStandIns(root);
        await program.start();
        tab = await openPage(chromium);
    });

    after(async () => {
        await tab?.close();
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    test("the page reads Russian, as it always has", async () => {
        await load(tab, SETUP.noConfig, "No configuration");
        const state = await waitForLanguage(tab.page, "ru", "at load");
        russian = state.instructions;
        assert.ok(russian.every((text) => /[\u0400-\u04FF]/.test(text)), russian.join("\n"));
    });

    test("English: no instruction left in Russian, and a reload keeps it before any file exists", async () => {
        await markPage(tab.page);
        await choose(tab.page, "English");
        await assertEnglish(tab.page, "No configuration");
        await stillSamePage(tab.page);
        assert.equal(fs.existsSync(program.configFile), false, "nothing written without a file");
        await screenshot(tab.page, "language-first-run-en");

        await load(tab, SETUP.noConfig, "No configuration after a reload");
        await assertEnglish(tab.page, "No configuration after a reload");
    });

    test("\"Create config.cfg\" writes the choice into the new file; choosing files stays English", async () => {
        await choose(tab.page, "Create config.cfg");
        await waitForSetup(tab.page, SETUP.choosing, "Choosing files");
        await until(() => fs.existsSync(program.configFile) && fileLanguage(program) === "en",
            { what: "language=en in config.cfg" });
        assert.equal((await pageState(tab.page)).message, "Config file created successfully.");
        await assertEnglish(tab.page, "Choosing files");

        program.zenity.choose(standIns.trackirExe);
        await choose(tab.page, "Select TrackIR5.exe");
        await waitForSetup(tab.page, SETUP.trackirChosen, "TrackIR chosen");
        await assertEnglish(tab.page, "TrackIR chosen");
    });

    test("back to Russian: the markup's texts again, and the key leaves the file", async () => {
        await choose(tab.page, "Русский");
        const state = await waitForLanguage(tab.page, "ru", "switched back");
        assert.deepEqual(state.instructions, russian);
        await until(() => fileLanguage(program) === undefined, { what: "no language in config.cfg" });
    });
});

describe("Ready, and with the bridge running", () => {
    let program;
    let root;
    let receiver;
    let standIns;
    let tab;
    let original;

    before(async () => {
        program = new Posebridge({ name: "language-ready" });
        root = path.join(program.tmp, "programs");
        standIns = makeStandIns(root);
        receiver = await new PoseReceiver().open();
        program.writeConfig(configFor(standIns, receiver.port));
        original = fs.readFileSync(program.configFile);
        await program.start();
        tab = await openPage(chromium);
    });

    after(async () => {
        await tab?.close();
        receiver?.close();
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    test("switching keeps the shown message and the open Settings, and is stored in config.cfg", async () => {
        await load(tab, SETUP.ready, "Ready");
        await waitForLanguage(tab.page, "ru", "a file without the key");
        await tab.page.getByText("Settings", { exact: true }).click();
        await until(() => tab.page.evaluate(() => document.getElementById("settings-file").textContent !== ""),
            { what: "the open Settings" });
        // A refused save: its message in red, and the refused value still
        // in its field, which a reload would lose and a switch must not.
        await tab.page.getByLabel("Port").fill("0");
        await choose(tab.page, "Save");
        const refused = await until(async () => {
            const state = await pageState(tab.page);
            return state.message.startsWith("Invalid port: ") && state;
        }, { what: "the refusal" });
        const settings = () => tab.page.evaluate(() => ({
            open: document.getElementById("settings-section").open,
            port: document.getElementById("settings-port").value,
        }));
        assert.deepEqual(await settings(), { open: true, port: "0" });
        await markPage(tab.page);

        await choose(tab.page, "English");
        await assertEnglish(tab.page, "Ready");
        const after = await pageState(tab.page);
        assert.deepEqual([after.message, after.messageColor], [refused.message, refused.messageColor]);
        assert.deepEqual(await settings(), { open: true, port: "0" });
        await stillSamePage(tab.page);
        await until(() => fileLanguage(program) === "en", { what: "language=en in config.cfg" });
        assert.equal(fs.readFileSync(program.configFile, "utf8"), `${original}\nlanguage=en`,
            "every other line as it was");
        await screenshot(tab.page, "language-ready-en");
    });

    test("a second browser shows English once it reloads, and its own switch back reaches the file", async () => {
        // Another browser: its own storage, so only config.cfg can tell it.
        const other = await openPage(chromium);
        try {
            await load(other, SETUP.ready, "Ready in the other browser");
            await assertEnglish(other.page, "the other browser");
            // Opened before a switch elsewhere, it learns of it at a reload.
            await choose(tab.page, "Русский");
            await until(() => fileLanguage(program) === undefined, { what: "no language in config.cfg" });
            await load(other, SETUP.ready, "Ready after a reload");
            await waitForLanguage(other.page, "ru", "the other browser after a reload");

            await choose(other.page, "English");
            await until(() => fileLanguage(program) === "en", { what: "language=en from the other browser" });
            await load(tab, SETUP.ready, "Ready after a reload");
            await assertEnglish(tab.page, "the first browser after a reload");
        } finally {
            await other.close();
        }
    });

    test("the switch is in view and covers nothing, and where the columns fit it moves nothing", async () => {
        // Short enough that the logo reaches the window's top edge.
        for (const width of [960, 1024, 1327, 1328, 1600]) {
            const other = await openPage(chromium, { viewport: { width, height: 700 } });
            try {
                await load(other, SETUP.ready, `Ready at ${width} px`);
                const facts = await other.page.evaluate(() => {
                    const rect = (element) => {
                        const r = element.getBoundingClientRect();
                        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
                    };
                    const switcher = document.getElementById("language-switch");
                    const covered = [document.getElementById("logo"), document.querySelector(".main-container")]
                        .map(rect);
                    const own = rect(switcher);
                    const wrapper = rect(document.querySelector(".content-wrapper"));
                    switcher.style.display = "none";
                    const without = rect(document.querySelector(".content-wrapper"));
                    switcher.style.display = "";
                    return { own, covered, wrapper, without, viewport: document.documentElement.clientWidth };
                });
                const { own } = facts;
                assert.ok(own.top >= 0 && own.right <= facts.viewport && own.right - own.left > 0,
                    `${width}: in view: ${JSON.stringify(own)}`);
                for (const box of facts.covered) {
                    const apart = own.right <= box.left || own.left >= box.right || own.bottom <= box.top ||
                        own.top >= box.bottom;
                    assert.ok(apart, `${width}: ${JSON.stringify(own)} covers ${JSON.stringify(box)}`);
                }
                if (width >= 1328) assert.deepEqual(facts.wrapper, facts.without, `${width}: nothing moves`);
            } finally {
                await other.close();
            }
        }
    });

    test("with the bridge running: the health line and the pose view stay through both switches", async () => {
        // Started here rather than by its button, which starts nothing while
        // another test's stand-in TrackIR runs on this machine.
        spawn(standIns.trackirExe, [], { stdio: "ignore", detached: true }).unref();
        await until(() => processesUnder(root).some((p) => p.comm === "TrackIR5.exe"), { what: "TrackIR5.exe" });
        await choose(tab.page, "Launch PBR");
        await until(async () => HEALTH_FLOWING.test((await pageState(tab.page)).health), { what: "the health line" });
        await until(() => tab.page.evaluate(() => document.getElementById("pose-view").classList.contains("showing")),
            { what: "the pose view" });
        await assertEnglish(tab.page, "the bridge running");
        await markPage(tab.page);

        const shown = () => tab.page.evaluate(() => ({
            health: document.getElementById("bridge-health").textContent,
            healthShown: getComputedStyle(document.getElementById("bridge-health")).display !== "none",
            poseView: document.getElementById("pose-view").classList.contains("showing"),
            bridge: document.querySelector("#app2-section button").textContent,
        }));
        for (const [label, language] of [["Русский", "ru"], ["English", "en"]]) {
            await choose(tab.page, label);
            await waitForLanguage(tab.page, language, "the bridge running");
            const state = await shown();
            // The line's state, without the warnings joined to its end (a
            // receiver not named opentrack, say).
            assert.match((await pageState(tab.page)).health, HEALTH_FLOWING, label);
            assert.deepEqual([state.healthShown, state.poseView, state.bridge], [true, true, "Stop PBR"], label);
        }
        await stillSamePage(tab.page);
        await assertEnglish(tab.page, "the bridge running, after both switches");
        await screenshot(tab.page, "language-running-en");
    });
});
