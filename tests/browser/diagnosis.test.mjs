// What the page tells of what stands between the poses and the game, through
// the real program: the Diagnosis row with real programs holding the
// destination port (opentrack shares it, so others may hold it too), their
// warnings on the health line, the Log section and "Copy report". The
// program runs for a player whose name is Cyrillic, so the report must
// leave it out. The Games row needs the registry, which Linux lacks: its
// texts come from /diagnosis answered by the test.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import {
    BUILD_DIR, COLORS, PAGE, PROMPT, PoseReceiver, Posebridge, SETUP, configFor, killUnder, launchChromium,
    makeStandIns, openPage, pageState, processesUnder, screenshot, setupState, sleep, until, writeScript,
} from "./lib/harness.mjs";

const USER = "Иван Петров";
// A reading every 2 s, and a whole second for the health line's count.
const SHOWS_WITHIN = 8000;

const OPENTRACK_ALONE = (port) => `opentrack.exe listens at ${port}`;
const SHARED = (port, names) =>
    `${names.length} programs listen at ${port} (${names.join(", ")}): the poses reach one of them only`;
const FOREIGN = (name, port) => `${name} listens at ${port}, not opentrack`;
const NOBODY = (port) => `Nothing listens at ${port}`;
const OTHER_PC = "On another PC: Posebridge can't see who listens there";
const COPIES = "copies of opentrack are running";

const GAMES_OPENTRACK = "Games started now get their head tracking from opentrack.";
const GAMES_TRACKIR = "Games started now read TrackIR directly and bypass opentrack. " +
    "In opentrack press Stop, then Start, then start the game.";
const GAMES_NONE = "Games that use TrackIR's protocol find no head tracker: " +
    "start tracking in opentrack, with its freetrack output set to use it";

const COPIED = "Report copied: paste it where you ask for help, or save it as posebridge-report.txt.";
const REFUSED = "The browser did not let the page use the clipboard: " +
    "save posebridge-report.txt with the link beside the button and attach it.";

let chromium;
let program;
let home;
let root;
let standIns;
let port;
let tab;
let suffix;
const listeners = new Set();

before(async () => {
    chromium = await launchChromium();
    program = new Posebridge({ name: "diagnosis", env: { USER, LOGNAME: USER } });
    home = path.join(program.tmp, USER);
    program.extraEnv.HOME = home;
    // config.cfg where a player's is, under the home folder.
    program.configHome = path.join(home, ".config");
    root = path.join(home, "programs");
    standIns = makeStandIns(root);
    // A port that nobody holds until the tests say so.
    const probe = await new PoseReceiver().open();
    port = probe.port;
    probe.close();
    program.writeConfig(configFor(standIns, port));
    await program.start();
    spawn(standIns.trackirExe, [], { stdio: "ignore", detached: true }).unref();
    await until(() => processesUnder(root).some((p) => p.comm === "TrackIR5.exe"), { what: "TrackIR5.exe" });
    suffix = (await (await fetch("http://127.0.0.1:8000/bridge_view.js")).text())
        .match(/ROUTE_SUFFIX = "([a-z0-9]{10})"/)[1];
    tab = await openPage(chromium);
    await tab.page.goto(PAGE);
    await until(async () => JSON.stringify(setupState(await pageState(tab.page))) === JSON.stringify(SETUP.ready),
        { what: "Ready" });
});

after(async () => {
    await closeListeners();
    await chromium?.close();
    if (root) await killUnder(root).catch(() => {});
    await program?.close();
});

// A program that holds `port` as opentrack holds its input: UDP, with
// address sharing, dual-stack. "opentrack.exe" is a script of that name,
// which the system names so; "pose_receiver" is the simulator's receiver.
async function listen(name) {
    let command;
    if (name === "opentrack.exe") {
        const folder = path.join(root, "listening");
        fs.mkdirSync(folder, { recursive: true });
        const script = writeScript(folder, "opentrack.exe", [
            "import signal, socket, sys",
            "s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)",
            "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)",
            "s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)",
            "s.bind(('::', int(sys.argv[1])))",
            "print('listening on port', sys.argv[1], flush=True)",
            "signal.pause()",
            "",
        ].join("\n"), "#!/usr/bin/python3");
        command = [script, String(port)];
    } else {
        command = [path.join(BUILD_DIR, "pose_receiver"), "--port", String(port), "--quiet"];
    }
    const proc = spawn(command[0], command.slice(1), { stdio: ["ignore", "pipe", "inherit"] });
    const exited = new Promise((resolve) => proc.once("exit", resolve));
    const first = await new Promise((resolve) => {
        proc.stdout.once("data", (data) => resolve(String(data)));
        proc.once("exit", () => resolve(""));
    });
    assert.match(first, /^listening on port/, `${name} did not listen`);
    const listener = {
        async close() {
            listeners.delete(listener);
            if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGKILL");
            await exited;
        },
    };
    listeners.add(listener);
    return listener;
}

function rows(page = tab.page) {
    return page.evaluate(() => {
        const value = (id) => {
            const element = document.getElementById(id);
            return {
                shown: !element.hidden && getComputedStyle(element).display !== "none",
                text: element.firstChild?.nodeType === Node.TEXT_NODE ? element.firstChild.textContent : "",
                asides: [...element.querySelectorAll(".diagnosis-aside")].map((a) => a.textContent),
                color: getComputedStyle(element).color,
            };
        };
        return {
            shown: getComputedStyle(document.getElementById("diagnosis-section")).visibility === "visible",
            listeners: value("diagnosis-listeners"),
            games: value("diagnosis-games"),
            gamesName: !document.getElementById("diagnosis-games-name").hidden,
        };
    });
}

async function rowReads(expected, what, page = tab.page) {
    const matches = (text) => (Array.isArray(expected) ? expected.includes(text) : text === expected);
    return until(async () => {
        const now = await rows(page);
        return matches(now.listeners.text) && now;
    }, { timeout: SHOWS_WITHIN, what }).catch(async (error) => {
        throw new Error(`${error.message}; the row reads ${JSON.stringify((await rows(page)).listeners.text)}`);
    });
}

async function shots(name, page = tab.page) {
    for (const width of [1024, 1600]) {
        await page.setViewportSize({ width, height: 1000 });
        await screenshot(page, `${name}-${width}`);
    }
    await page.setViewportSize({ width: 1600, height: 1000 });
}

// The health line's warnings, once `holds` holds for them.
async function warningsHold(holds, what) {
    return until(async () => {
        const state = await pageState(tab.page);
        return state.healthShown && holds(state.healthWarnings) && state.healthWarnings;
    }, { timeout: SHOWS_WITHIN, what }).catch(async (error) => {
        const state = await pageState(tab.page);
        throw new Error(`${error.message}; the line reads ${JSON.stringify([state.health, ...state.healthWarnings])}`);
    });
}

async function press(label, then) {
    await tab.page.getByRole("button", { name: label }).click();
    await until(async () => (await pageState(tab.page)).bridgeLabel === then, { what: then });
}

async function closeListeners() {
    for (const listener of [...listeners]) await listener.close();
}

describe("the Diagnosis row", () => {
    // A test that failed half-way leaves the port to the next as it found it.
    afterEach(closeListeners);

    test("names who listens at the destination as they come and go", async () => {
        const state = await rowReads(NOBODY(port), "nobody at first");
        assert.equal(state.shown, true);
        // Linux has no registry: /diagnosis has no games, and the row is not shown.
        assert.deepEqual([state.gamesName, state.games.shown], [false, false]);

        const opentrack = await listen("opentrack.exe");
        let now = await rowReads(OPENTRACK_ALONE(port), "opentrack alone");
        assert.equal(now.listeners.color, COLORS.darkgreen);

        const receiver = await listen("pose_receiver");
        // The system's table gives the order.
        now = await rowReads([SHARED(port, ["opentrack.exe", "pose_receiver"]),
            SHARED(port, ["pose_receiver", "opentrack.exe"])], "two programs");
        assert.equal(now.listeners.color, COLORS.brown);
        await shots("diagnosis-two-programs");

        await opentrack.close();
        now = await rowReads(FOREIGN("pose_receiver", port), "a program that is not opentrack");
        assert.equal(now.listeners.color, COLORS.brown);

        await receiver.close();
        await rowReads(NOBODY(port), "nobody");
    });

    test("can't see into another PC", async () => {
        program.writeConfig(["host=192.0.2.1", `port=${port}`, `trackir_path=${standIns.trackir}`,
            `opentrack_path=${standIns.opentrack}`]);
        try {
            await rowReads(OTHER_PC, "another PC");
        } finally {
            program.writeConfig(configFor(standIns, port));
        }
        await rowReads(NOBODY(port), "this PC again");
    });

    test("while the bridge runs, two opentracks on the port are one warning on the health line, and a " +
        "foreign program its own", async () => {
        const first = await listen("opentrack.exe");
        const second = await listen("opentrack.exe");
        await press("Launch PBR", "Stop PBR");
        const shared = SHARED(port, ["opentrack.exe", "opentrack.exe"]);
        // The copies warning holds too (the note under opentrack's picture
        // says so), but the line gives the one cause once.
        await until(async () => !(await tab.page.evaluate(() => document.getElementById("opentrack-copies").hidden)),
            { timeout: 15000, what: "the copies note" });
        const warnings = await warningsHold((now) => now.includes(shared), "the shared port on the health line");
        assert.ok(!warnings.some((text) => text.includes(COPIES)), warnings.join("\n"));
        await shots("diagnosis-health-two-programs");

        await first.close();
        await second.close();
        const receiver = await listen("pose_receiver");
        await warningsHold((now) => now.includes(FOREIGN("pose_receiver", port)),
            "the foreign program on the health line");
        await receiver.close();
        await press("Stop PBR", "Launch PBR");
    });
});

describe("the Log section", () => {
    const logState = () => tab.page.evaluate(() => ({
        open: document.getElementById("log-section").open,
        text: document.getElementById("log-text").textContent,
    }));
    const count = (text, line) => text.split("\n").filter((l) => l.endsWith(" " + line)).length;

    test("is closed at load and read only while open", async () => {
        const fresh = await openPage(chromium);
        try {
            await fresh.page.goto(PAGE);
            await until(async () => (await rows(fresh.page)).shown, { what: "a first reading" });
            await sleep(2500);
            assert.equal(await fresh.page.evaluate(() => document.getElementById("log-section").open), false);
            assert.deepEqual(fresh.requestsTo("/log"), []);
        } finally {
            await fresh.close();
        }
    });

    test("shows a line that the console printed within 3 s", async () => {
        await tab.page.locator("#log-section > summary").click();
        await until(async () => (await logState()).text.includes(PROMPT), { what: "the log's first lines" });
        await shots("diagnosis-log-open");
        const shown = count((await logState()).text, "Application stopped");
        const printed = program.stdout.lines.filter((l) => l === "Application stopped").length;
        // A stop prints its lines whether or not a run is up.
        assert.equal((await fetch(`http://127.0.0.1:8000/stop-application-${suffix}`, { method: "POST" })).status, 200);
        await until(() => program.stdout.lines.filter((l) => l === "Application stopped").length > printed,
            { what: "the console's line" });
        const at = Date.now();
        await until(async () => count((await logState()).text, "Application stopped") > shown,
            { timeout: 3000, interval: 20, what: "the line in the Log section" });
        const took = Date.now() - at;
        assert.ok(took <= 3000, `${took} ms`);
    });

    test("opens one at a time with Settings, and reads nothing once closed", async () => {
        await tab.page.locator("#settings-section > summary").click();
        assert.deepEqual(await tab.page.evaluate(() => [document.getElementById("settings-section").open,
            document.getElementById("log-section").open]), [true, false]);
        await tab.page.locator("#settings-section > summary").click();
        await sleep(500);
        const reads = tab.requestsTo("/log").length;
        await sleep(4500);
        assert.equal(tab.requestsTo("/log").length, reads);
    });
});

describe("Copy report", () => {
    const REPORT_PARTS = [
        "Posebridge report\nPosebridge ",
        "System: Linux ",
        "== Configuration ==\nFile: ~/.config/Posebridge/config.cfg\n",
        "opentrack_path=~/programs/opentrack/opentrack.exe\n",
        "== Programs ==\nTrackIR 5: running\n",
        "== Bridge ==\n",
        "== Diagnosis ==\n",
        "Destination: localhost:PORT (this PC)\n",
        "Games' head tracker: not on this system (no registry)\n",
        "== Health, the last 30 minutes, one line a minute ==\n",
        "== Log, the last 200 lines ==\n",
    ];

    async function download(page) {
        const [file] = await Promise.all([page.waitForEvent("download"),
            page.getByRole("link", { name: "Save posebridge-report.txt" }).click()]);
        return { name: file.suggestedFilename(), text: fs.readFileSync(await file.path(), "utf8") };
    }

    const message = (page) => page.evaluate(() => {
        const box = document.getElementById("messageContainer");
        return { text: box.textContent, color: getComputedStyle(box).color };
    });

    test("fills the clipboard and gives the same text as posebridge-report.txt: every part, no user name",
        async () => {
            await tab.context.grantPermissions(["clipboard-read", "clipboard-write"]);
            await tab.page.getByRole("button", { name: "Copy report" }).click();
            await until(async () => (await message(tab.page)).text === COPIED, { what: "the copied message" });
            assert.equal((await message(tab.page)).color, COLORS.darkgreen);
            const copied = await tab.page.evaluate(() => navigator.clipboard.readText());
            assert.deepEqual(await download(tab.page), { name: "posebridge-report.txt", text: copied });
            let at = 0;
            for (const part of REPORT_PARTS.map((p) => p.replace("PORT", port))) {
                const found = copied.indexOf(part, at);
                assert.ok(found >= 0, `missing or out of order: ${JSON.stringify(part)}\n${copied}`);
                at = found + 1;
            }
            const folded = copied.toLowerCase();
            for (const hidden of ["Иван", "Петров", os.hostname(), home]) {
                assert.ok(!folded.includes(hidden.toLowerCase()), `${hidden} in the report:\n${copied}`);
            }
            await shots("diagnosis-report-copied");
        });

    test("where the clipboard is refused, the file still comes and the page says so", async () => {
        const refused = await openPage(chromium);
        try {
            await refused.page.addInitScript(() => {
                navigator.clipboard.writeText = () =>
                    Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"));
            });
            await refused.page.goto(PAGE);
            await refused.page.getByRole("button", { name: "Copy report" }).click();
            await until(async () => (await message(refused.page)).text === REFUSED, { what: "the refusal" });
            assert.equal((await message(refused.page)).color, COLORS.brown);
            const file = await download(refused.page);
            assert.equal(file.name, "posebridge-report.txt");
            assert.ok(file.text.startsWith(REPORT_PARTS[0]), file.text);
            assert.ok(file.text.includes(REPORT_PARTS.at(-1)), file.text);
        } finally {
            await refused.close();
        }
    });
});

describe("the Games row, with /diagnosis answered by the test", () => {
    const MODULES = "C:/Program Files (x86)/opentrack/modules/";
    const TRACKIR = "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5";
    const key = (owner, folder, files) => ({ path: folder, owner, files, error: null });
    const npclientFiles = (there64 = true) => ({ "NPClient64.dll": there64, "NPClient.dll": true });
    const freetrackFiles = { "freetrackclient64.dll": true, "freetrackclient.dll": true };
    const opentrackKeys = { npclient: key("opentrack", MODULES, npclientFiles()),
        freetrack: key("opentrack", MODULES, freetrackFiles) };

    // What games get while opentrack runs, and only the folder while it doesn't.
    const CASES = [
        { name: "opentrack's folder", running: true, games: opentrackKeys,
            text: GAMES_OPENTRACK, asides: [], color: COLORS.darkgreen, shot: "diagnosis-games-opentrack" },
        { name: "TrackIR's folder", running: true,
            games: { npclient: key("trackir", TRACKIR, npclientFiles()), freetrack: key("none", "", null) },
            text: GAMES_TRACKIR, asides: [], color: COLORS.brown, shot: "diagnosis-games-trackir" },
        { name: "blank, with FreeTrack's key opentrack's", running: true,
            games: { npclient: key("none", "", null), freetrack: opentrackKeys.freetrack },
            text: GAMES_NONE, asides: ["FreeTrack key: opentrack's folder"], color: COLORS.brown,
            shot: "diagnosis-games-none" },
        { name: "both missing", running: true,
            games: { npclient: key("none", null, null), freetrack: key("none", null, null) },
            text: GAMES_NONE, asides: ["FreeTrack key: missing"], color: COLORS.brown },
        { name: "opentrack's folder without its 64-bit library", running: true,
            games: { npclient: key("opentrack", MODULES, npclientFiles(false)), freetrack: opentrackKeys.freetrack },
            text: GAMES_OPENTRACK, asides: ["Missing there: NPClient64.dll"], color: COLORS.darkgreen },
        { name: "opentrack not running, TrackIR's folder", running: false,
            games: { npclient: key("trackir", TRACKIR, npclientFiles()), freetrack: key("none", null, null) },
            text: `Games will load TrackIR's folder: ${TRACKIR}`, asides: [], color: "rgb(51, 51, 51)" },
        { name: "opentrack not running, the key missing", running: false,
            games: { npclient: key("none", null, null), freetrack: key("none", null, null) },
            text: "Games will load no head tracker: the NPClient Location key is missing", asides: [],
            color: "rgb(51, 51, 51)" },
    ];

    for (const c of CASES) {
        test(c.name, async () => {
            const page = await openPage(chromium);
            try {
                await page.page.route("**/diagnosis", (route) => route.fulfill({ json: {
                    destination: `localhost:${port}`, port, thisPC: true,
                    listeners: [{ pid: 4321, name: "opentrack.exe" }], listenersError: null, games: c.games,
                } }));
                await page.page.route("**/check-processes", (route) => route.fulfill({ json: {
                    trackIRRunning: true, openTrackRunning: c.running, openTrackCount: c.running ? 1 : 0,
                    trackIRStarting: false, openTrackStarting: false,
                } }));
                await page.page.goto(PAGE);
                const shown = await until(async () => {
                    const now = await rows(page.page);
                    return now.games.text === c.text && now.games.asides.length === c.asides.length && now;
                }, { timeout: SHOWS_WITHIN, what: c.name }).catch(async (error) => {
                    throw new Error(`${error.message}; the row reads ${JSON.stringify((await rows(page.page)).games)}`);
                });
                assert.deepEqual([shown.gamesName, shown.games.asides, shown.games.color], [true, c.asides, c.color]);
                if (c.shot) await shots(c.shot, page.page);
            } finally {
                await page.close();
            }
        });
    }
});
