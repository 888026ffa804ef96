// The console page's own logic: its timers, and what it does with every kind
// of reply. The program serves the page; replies that the program would give
// only in odd situations (errors, broken connections) are put in by
// intercepting the page's requests. The repeating timers run on a fake clock
// here, so the 5 s and 10 s steps are exact and cost no waiting.

import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, describe, test } from "node:test";

import {
    COLORS, PAGE, PROGRAM_GONE, Posebridge, SETUP, launchChromium, openPage, pageState, setupState, sleep, until,
} from "./lib/harness.mjs";

const BRIDGE_START = /\/run-application-[a-z0-9]{10}$/;
const BRIDGE_STOP = /\/stop-application-[a-z0-9]{10}$/;

let program;
let chromium;

before(async () => {
    program = await new Posebridge({ name: "behaviour", keepAlive: true }).start();
    chromium = await launchChromium();
});

after(async () => {
    await chromium?.close();
    await program?.close();
});

// Runs in the page before its script. Counts the requests whose replies the
// page has not finished handling: fetches and the reading of their bodies.
// A count is dropped one task after its promise settles; the page's own
// continuation was queued as a microtask when it settled, so it has run by
// then.
function countOpenReplies() {
    let open = 0;
    const track = (promise) => {
        open++;
        const done = () => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => {
                open--;
                channel.port1.close();
            };
            channel.port2.postMessage(null);
        };
        promise.then(done, done);
        return promise;
    };
    const fetch = window.fetch;
    window.fetch = function (...args) {
        return track(fetch.apply(this, args));
    };
    for (const name of ["text", "json"]) {
        const read = Response.prototype[name];
        Response.prototype[name] = function () {
            return track(read.call(this));
        };
    }
    Object.defineProperty(window, "openReplies", { get: () => open });
}

// A page loaded and past its configuration check. `init` runs in the page
// before its script.
async function loadPage(options = {}) {
    const tab = await openPage(chromium, options);
    await tab.page.addInitScript(countOpenReplies);
    if (options.init) await tab.page.addInitScript(options.init);
    if (options.routes) {
        for (const [pattern, handler] of options.routes) await tab.page.route(pattern, handler);
    }
    await tab.page.goto(PAGE);
    await until(() => tab.requestsTo("/check-config-exists").length === 1, { what: "the configuration check" });
    return tab;
}

function fulfil(status, body = "", contentType = "text/plain; charset=utf-8") {
    return (route) => route.fulfill({ status, body, contentType });
}

const abort = (route) => route.abort("failed");

// GET /bridge-status as the program answers it, running or not as
// `running()` says when asked.
function bridgeStatus(running) {
    return (route) => route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify(running()
            ? { running: true, destination: "localhost:4242", posesPerSecond: 160, trackirFramesPerSecond: 120,
                receiver: "listening", trackir: "fresh", sender: "running", senderError: null, startError: null }
            : { running: false, destination: null, posesPerSecond: 0, trackirFramesPerSecond: 0, receiver: "unknown",
                trackir: null, sender: null, senderError: null, startError: null }),
    });
}

// Reads the page once it has handled the reply to every request it sent.
async function settled(tab) {
    await until(() => tab.page.evaluate(() => window.openReplies === 0), { what: "the page to handle its replies" });
    return pageState(tab.page);
}

// Stand-ins for browsers that can't give the page its keep-alive worker.
const NO_WORKER = {
    "no Worker at all": () => {
        delete window.Worker;
    },
    "a worker that fails to start": () => {
        window.workerFailed = false;
        const Real = window.Worker;
        window.Worker = class extends Real {
            constructor() {
                super("data:text/javascript,throw new Error('refused')");
                this.addEventListener("error", () => {
                    window.workerFailed = true;
                });
            }
        };
    },
};

describe("timers", () => {
    test("pings come from a worker, on time while the page's own clock stands still", async () => {
        const workers = [];
        const tab = await openPage(chromium, { fakeClock: true });
        tab.page.on("worker", (worker) => workers.push(worker.url()));
        await tab.page.goto(PAGE);
        const loaded = tab.requestsTo("/auth.js")[0].at;
        await until(() => tab.requestsTo("/keep-alive").length >= 2, { timeout: 15000, what: "two pings" });
        const [first, second] = tab.requestsTo("/keep-alive").map((r) => r.at - loaded);
        assert.ok(first >= 4500 && first <= 6000, `first ping after ${first} ms`);
        assert.ok(second - first >= 4500 && second - first <= 5500, `second ping ${second - first} ms later`);
        assert.deepEqual(tab.requestsTo("/keep-alive").map((r) => [r.method, r.query]), [["GET", ""], ["GET", ""]]);
        // Only the poll at load: the repeating poll runs on the page's clock.
        assert.equal(tab.requestsTo("/check-processes").length, 1);
        assert.equal(workers.length, 1);
        assert.match(workers[0], /^blob:http:\/\/localhost:8000\//);
        await until(() => tab.consoleHas("Keep-alive message sent", "log"), { what: "the ping's console line" });
        await tab.close();
    });

    for (const [name, breakWorkers] of Object.entries(NO_WORKER)) {
        test(`${name}: the page's own timers ping 5 s after load, then every 5 s; status poll at load, then every 10 s`, async () => {
            const tab = await openPage(chromium, { fakeClock: true });
            await tab.page.addInitScript(breakWorkers);
            await tab.page.goto(PAGE);
            await until(() => tab.page.evaluate(() => window.workerFailed !== false), { what: "the worker to fail" });
            const counts = () => [tab.requestsTo("/keep-alive").length, tab.requestsTo("/check-processes").length];
            const steps = [
                [0, [0, 1]], [4990, [0, 1]], [20, [1, 1]], [4980, [1, 1]], [20, [2, 2]],
                [4980, [2, 2]], [20, [3, 2]], [5000, [4, 3]], [10000, [6, 4]],
            ];
            for (const [ms, expected] of steps) {
                if (ms) await tab.page.clock.runFor(ms);
                await until(() => counts().join() === expected.join(), { timeout: 3000, what: `${expected}` })
                    .catch(() => {});
                await sleep(200); // nothing more comes
                assert.deepEqual(counts(), expected, `after ${ms} ms more`);
            }
            assert.equal(tab.requestsTo("/check-config-exists").length, 1, "the configuration is checked once");
            await until(() => tab.consoleHas("Keep-alive message sent", "log"), { what: "the ping's console line" });
            await tab.close();
        });
    }

    test("the bridge's state: read at load, then every 5 s while stopped and every 2 s while running", async () => {
        let running = false;
        const tab = await loadPage({ fakeClock: true, routes: [["**/bridge-status", bridgeStatus(() => running)]] });
        const readings = () => tab.requestsTo("/bridge-status").length;
        const label = async () => (await pageState(tab.page)).bridgeLabel;
        // [ms on, readings, running at the program from then on, label]
        const steps = [
            [0, 1, false, "Launch PBR"], [4990, 1, false, "Launch PBR"], [20, 2, false, "Launch PBR"],
            [5000, 3, true, "Launch PBR"],
            // Started elsewhere: shown at the next reading, then read every 2 s.
            [5000, 4, true, "Stop PBR"], [1990, 4, true, "Stop PBR"], [20, 5, false, "Stop PBR"],
            // Stopped elsewhere.
            [2000, 6, false, "Launch PBR"], [4990, 6, false, "Launch PBR"], [20, 7, false, "Launch PBR"],
        ];
        for (const [ms, expected, runningFromNow, shown] of steps) {
            if (ms) await tab.page.clock.runFor(ms);
            await until(() => readings() === expected, { timeout: 3000, what: `${expected} readings` }).catch(() => {});
            await settled(tab);
            assert.equal(readings(), expected, `after ${ms} ms more`);
            assert.equal(await label(), shown, `after ${ms} ms more`);
            running = runningFromNow;
        }
        await tab.close();
    });

    test("status pictures follow each poll, the first at load, and stay put when a poll fails", async () => {
        const json = (t, o) => fulfil(200, JSON.stringify({ trackIRRunning: t, openTrackRunning: o }));
        let reply = json(true, true);
        const tab = await loadPage({ fakeClock: true, routes: [["**/check-processes", (r) => reply(r)]] });
        const pictures = async () => {
            const s = await pageState(tab.page);
            return [s.trackir, s.opentrack];
        };
        // Both programs run: the page shows it without waiting for its timer.
        await until(async () => (await pictures()).join() === "trackir-start.png,opentrack-start.png",
            { timeout: 3000, what: "the pictures at load" });

        const cases = [
            ["not JSON: the program's 500", fulfil(500, "Failed to get process list\n"), null],
            ["only opentrack", json(false, true), ["trackir-stop.png", "opentrack-start.png"]],
            ["connection broken", abort, null],
            ["only TrackIR", json(true, false), ["trackir-start.png", "opentrack-stop.png"]],
            ["JSON null", fulfil(200, "null"), null],
            ["neither", json(false, false), ["trackir-stop.png", "opentrack-stop.png"]],
        ];
        let previous = ["trackir-start.png", "opentrack-start.png"];
        for (const [name, answer, expected] of cases) {
            reply = answer;
            const errors = tab.log.console.filter((m) => m.type === "error" && m.text.startsWith("Error:")).length;
            await tab.page.clock.runFor(10000);
            if (expected) {
                await until(async () => (await pictures()).join() === expected.join(), { timeout: 3000, what: name })
                    .catch(() => {});
                assert.deepEqual(await pictures(), expected, name);
                previous = expected;
            } else {
                await until(() => tab.log.console.filter((m) => m.type === "error" && m.text.startsWith("Error:"))
                    .length > errors, { timeout: 3000, what: `console "Error:" for ${name}` });
                assert.deepEqual(await pictures(), previous, name);
            }
        }
        await tab.close();
    });
});

// Browsers that give the page no Web Lock: an older one, and one that
// refuses it (as for an opaque origin).
const NO_LOCKS = {
    "no navigator.locks": () => {
        delete Navigator.prototype.locks;
    },
    "a lock request that is refused": () => {
        LockManager.prototype.request = () => Promise.reject(new DOMException("refused", "SecurityError"));
    },
};

const heldLocks = (page) => page.evaluate(async () =>
    (await navigator.locks.query()).held.map((lock) => `${lock.name} ${lock.mode}`));

describe("page lock, which keeps the browser from freezing the page", () => {
    test("held from load while the page lives, as another page of the origin sees it, and let go when it closes", async () => {
        const tab = await openPage(chromium);
        const other = await tab.context.newPage();
        await other.goto("http://localhost:8000/exit.html");
        assert.deepEqual(await heldLocks(other), [], "held before the console page opened");

        await tab.page.goto(PAGE);
        const held = await until(async () => {
            const locks = await heldLocks(other);
            return locks.length > 0 && locks;
        }, { what: "the console page's lock" });
        assert.equal(held.length, 1, held.join());
        assert.match(held[0], /^\S+ shared$/);
        // Still held after the page's first ping.
        await until(() => tab.requestsTo("/keep-alive").length > 0, { timeout: 10000, what: "the first ping" });
        assert.deepEqual(await heldLocks(other), held);

        await tab.page.close();
        await until(async () => (await heldLocks(other)).length === 0, { what: "the lock to be let go" });
        await tab.close();
    });

    for (const [name, breakLocks] of Object.entries(NO_LOCKS)) {
        test(`${name}: the page works as before`, async () => {
            const tab = await openPage(chromium);
            const errors = [];
            tab.page.on("pageerror", (error) => errors.push(String(error)));
            await tab.page.addInitScript(breakLocks);
            await tab.page.goto(PAGE);
            await until(() => tab.requestsTo("/check-config-exists").length === 1, { what: "the configuration check" });
            await until(() => tab.requestsTo("/keep-alive").length > 0, { timeout: 10000, what: "the first ping" });
            await until(() => tab.consoleHas("Keep-alive message sent", "log"), { what: "the ping's console line" });
            assert.deepEqual(errors, []);
            await tab.close();
        });
    }
});

describe("set-up sections and messages", () => {
    test("the configuration check: success shows Ready, any other status No configuration", async () => {
        const cases = [[200, SETUP.ready], [204, SETUP.ready], [404, SETUP.noConfig], [500, SETUP.noConfig]];
        for (const [status, expected] of cases) {
            const tab = await loadPage({ routes: [["**/check-config-exists", fulfil(status)]] });
            const state = await settled(tab);
            assert.deepEqual(setupState(state), expected, `status ${status}`);
            assert.equal(state.message, "");
            await tab.close();
        }
    });

    test("a failed configuration check leaves Checking on screen", async () => {
        const tab = await loadPage({ routes: [["**/check-config-exists", abort]] });
        await until(() => tab.consoleHas("Error checking config file:", "error"), { what: "console error" });
        const state = await settled(tab);
        assert.deepEqual(setupState(state), SETUP.checking);
        assert.equal(state.message, "");
        await tab.close();
    });

    test("create config: refused, then failed, then accepted", async () => {
        fs.rmSync(program.configFile, { force: true });
        let reply = fulfil(500);
        const tab = await loadPage({ routes: [["**/create-config", (r) => reply(r)]] });
        const create = tab.page.getByRole("button", { name: "Create config.cfg" });

        await create.click();
        let state = await until(async () => {
            const s = await pageState(tab.page);
            return s.message && s;
        });
        assert.deepEqual([state.message, state.messageColor, state.messageShown],
            ["Error creating config file.", COLORS.red, true]);
        assert.deepEqual(setupState(state), SETUP.noConfig);

        reply = abort;
        await create.click();
        state = await until(async () => {
            const s = await pageState(tab.page);
            return s.message.startsWith("Network error") && s;
        });
        assert.match(state.message, /^Network error, please try again: \S/);
        assert.equal(state.messageColor, COLORS.red);
        assert.deepEqual(setupState(state), SETUP.noConfig);

        await tab.page.unroute("**/create-config");
        await create.click();
        state = await until(async () => {
            const s = await pageState(tab.page);
            return s.message.startsWith("Config") && s;
        });
        assert.deepEqual([state.message, state.messageColor],
            ["Config file created successfully.", COLORS.green]);
        assert.deepEqual(setupState(state), SETUP.choosing);
        assert.ok(fs.existsSync(program.configFile), "the program created the file");
        await tab.close();
    });

    test("selection replies without \"Selected file:\" are shown in red and change no section", async () => {
        let reply;
        const tab = await loadPage({
            routes: [["**/check-config-exists", fulfil(404)], ["**/create-config", fulfil(200)],
                ["**/select-file*", (r) => reply(r)]],
        });
        await tab.page.getByRole("button", { name: "Create config.cfg" }).click();
        await until(async () => setupState(await pageState(tab.page)).trackirSelect, { what: "Choosing files" });

        const cases = [
            ["trackir", "Select TrackIR5.exe", fulfil(200, "No file selected"), "No file selected"],
            ["opentrack", "Select Opentrack.exe", fulfil(200, "File selection cancelled or failed: boom"),
                "File selection cancelled or failed: boom"],
            ["trackir", "Select TrackIR5.exe", fulfil(500, "Selected file? no"), "Selected file? no"],
            ["opentrack", "Select Opentrack.exe", abort, /^Failed to select opentrack file: \S/],
            ["trackir", "Select TrackIR5.exe", abort, /^Failed to select trackir file: \S/],
        ];
        for (const [type, label, answer, message] of cases) {
            reply = answer;
            const asked = tab.requestsTo("/select-file").length;
            await tab.page.getByRole("button", { name: label }).click();
            await until(() => tab.requestsTo("/select-file").length > asked);
            const state = await settled(tab);
            assert.equal(tab.requestsTo("/select-file").at(-1).query, `?type=${type}`);
            if (message instanceof RegExp) assert.match(state.message, message);
            else assert.equal(state.message, message);
            assert.equal(state.messageColor, COLORS.red, state.message);
            assert.deepEqual(setupState(state), SETUP.choosing, state.message);
        }

        // While the dialog is open, the page says where to look; the reply
        // takes its place.
        let answer;
        reply = (route) => { answer = () => fulfil(200, "No file selected")(route); };
        await tab.page.getByRole("button", { name: "Select TrackIR5.exe" }).click();
        let pending = await until(async () => {
            const s = await pageState(tab.page);
            return answer && s;
        }, { what: "the pending selection" });
        assert.deepEqual([pending.message, pending.messageColor, pending.messageShown],
            ["Choose the file in the dialog window", COLORS.black, true]);
        answer();
        pending = await settled(tab);
        assert.deepEqual([pending.message, pending.messageColor], ["No file selected", COLORS.red]);

        // Success is told by the text alone, whatever the status.
        reply = fulfil(500, "Selected file: /somewhere/opentrack");
        await tab.page.getByRole("button", { name: "Select Opentrack.exe" }).click();
        const state = await until(async () => {
            const s = await pageState(tab.page);
            return !s.shown["opentrack-select-section"] && s;
        });
        assert.deepEqual([state.message, state.messageColor], ["Selected file: /somewhere/opentrack", COLORS.darkgreen]);
        assert.deepEqual(setupState(state), SETUP.opentrackChosen);
        await tab.close();
    });
});

describe("launch buttons and EXIT", () => {
    test("launch buttons log their outcome, show a refused launch in red and a running program in brown", async () => {
        let reply;
        const tab = await loadPage({
            routes: [["**/launch-TrackIR", (r) => reply(r)], ["**/launch-opentrack", (r) => reply(r)],
                ["**/check-config-exists", fulfil(200)]],
        });
        const missing = fulfil(500, "config.cfg does not exist\n");
        // The message each reply leaves; null: the one before stays.
        const cases = [
            ["Launch Trackir 5", fulfil(200), "log", "Trackir 5 launched successfully", null],
            ["Launch Trackir 5", fulfil(500), "error", "Error launching Trackir 5",
                "Could not launch TrackIR 5. Posebridge's console window says why."],
            ["Launch Trackir 5", missing, "error", "Error launching Trackir 5",
                "Could not launch TrackIR 5: create config.cfg and choose TrackIR5.exe first."],
            ["Launch Trackir 5", abort, "error", "Network error:", null],
            ["Launch Opentrack", fulfil(204), "log", "Opentrack launched successfully", null],
            ["Launch Opentrack", missing, "error", "Error launching Opentrack",
                "Could not launch opentrack: create config.cfg and choose opentrack.exe first."],
            // Only the program's own text counts as a missing file.
            ["Launch Opentrack", fulfil(500, "Internal error: config.cfg does not exist?"), "error",
                "Error launching Opentrack", "Could not launch opentrack. Posebridge's console window says why."],
            ["Launch Opentrack", abort, "error", "Network error:", null],
            // Nothing wrong: the program runs already, and nothing was started.
            ["Launch Opentrack", fulfil(409, "opentrack is already running\n"), "log",
                "Opentrack already runs: nothing launched", "opentrack is already running", COLORS.brown],
            ["Launch Trackir 5", fulfil(409, "TrackIR 5 is already running\n"), "log",
                "Trackir 5 already runs: nothing launched", "TrackIR 5 is already running", COLORS.brown],
            // A file that is gone: the program's words, and where to mend it.
            ["Launch Trackir 5", fulfil(500, "TrackIR5.exe not found: C:\\Games\\TrackIR5\\TrackIR5.exe\n"),
                "error", "Error launching Trackir 5",
                "TrackIR5.exe not found: C:\\Games\\TrackIR5\\TrackIR5.exe\nChoose it again under Settings."],
            ["Launch Opentrack", fulfil(500, "opentrack.exe not found: D:\\ot\\opentrack.exe\n"), "error",
                "Error launching Opentrack",
                "opentrack.exe not found: D:\\ot\\opentrack.exe\nChoose it again under Settings."],
            // The system refused to start it, in its own words.
            ["Launch Trackir 5", fulfil(500, "Could not launch TrackIR 5: The operation was canceled by the user.\n"),
                "error", "Error launching Trackir 5", "Could not launch TrackIR 5: The operation was canceled by the user."],
            ["Launch Opentrack", fulfil(500, "Could not launch opentrack: This command cannot be run because " +
                "\"FilePath\" is not a valid program.\n"), "error", "Error launching Opentrack",
            "Could not launch opentrack: This command cannot be run because \"FilePath\" is not a valid program."],
            // Still starting after the route stopped waiting, and a press
            // meanwhile: no fault, and nothing more was started.
            ["Launch Opentrack", fulfil(202, "opentrack is still starting\n"), "log", "Opentrack is still starting",
                "opentrack is still starting", COLORS.brown],
            ["Launch Opentrack", fulfil(409, "opentrack is starting\n"), "log", "Opentrack is starting: nothing launched",
                "opentrack is starting", COLORS.brown],
            ["Launch Trackir 5", fulfil(202, "TrackIR 5 is still starting\n"), "log", "Trackir 5 is still starting",
                "TrackIR 5 is still starting", COLORS.brown],
            ["Launch Trackir 5", fulfil(409, "TrackIR 5 is starting\n"), "log", "Trackir 5 is starting: nothing launched",
                "TrackIR 5 is starting", COLORS.brown],
        ];
        const before = await settled(tab);
        let message = before.message;
        for (const [label, answer, type, text, shown, color = COLORS.red] of cases) {
            reply = answer;
            const seen = tab.log.console.length;
            await tab.page.getByRole("button", { name: label }).click();
            const line = await until(() => tab.log.console.slice(seen).find((m) => m.text.includes(text)),
                { what: text });
            assert.equal(line.type, type, text);
            const state = await settled(tab);
            if (shown) message = shown;
            assert.equal(state.message, message, `${label}: ${text}`);
            if (shown) assert.equal(state.messageColor, color, `${label}: ${text}`);
            assert.deepEqual(setupState(state), setupState(before));
        }
        assert.equal(tab.requestsTo("/launch-TrackIR").filter((r) => r.method === "POST").length, 9);
        assert.equal(tab.requestsTo("/launch-opentrack").filter((r) => r.method === "POST").length, 9);
        await tab.close();
    });

    test("a launch button takes no press while its launch is under way, from this tab or another", async () => {
        const held = [];
        // What /check-processes says is under way, as another tab's launch
        // or one that outlasted its reply leaves it.
        let starting = { trackIRStarting: false, openTrackStarting: false };
        const processes = (route) => fulfil(200, JSON.stringify({
            trackIRRunning: false, openTrackRunning: false, openTrackCount: 0, ...starting,
        }))(route);
        const tab = await loadPage({
            fakeClock: true,
            routes: [["**/launch-opentrack", (r) => held.push(r)], ["**/check-processes", processes],
                ["**/check-config-exists", fulfil(200)]],
        });
        const buttons = () => tab.page.evaluate(() => Object.fromEntries(
            ["Launch Trackir 5", "Launch Opentrack"].map((label) => {
                const button = [...document.querySelectorAll("button")].find((b) => b.textContent === label);
                return [label, { disabled: button.disabled, busy: button.getAttribute("aria-busy") === "true",
                    cursor: getComputedStyle(button).cursor }];
            })));
        const free = { disabled: false, busy: false, cursor: "pointer" };
        const waiting = { disabled: true, busy: true, cursor: "progress" };
        const polls = () => tab.requestsTo("/check-processes").length;
        await settled(tab);
        assert.deepEqual(await buttons(), { "Launch Trackir 5": free, "Launch Opentrack": free });

        // Its own request: held until the reply, whatever presses it.
        const opentrack = tab.page.getByRole("button", { name: "Launch Opentrack" });
        const box = await opentrack.boundingBox();
        await opentrack.click();
        await until(() => held.length === 1, { what: "the launch request" });
        assert.deepEqual(await buttons(), { "Launch Trackir 5": free, "Launch Opentrack": waiting });
        await tab.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        await tab.page.evaluate(() => globalThis.launchOpenTrack());
        await sleep(300);
        assert.equal(held.length, 1, "a second launch went out");

        // The route stops waiting; the launch goes on, and the program says so.
        starting = { trackIRStarting: false, openTrackStarting: true };
        await held[0].fulfill({ status: 202, body: "opentrack is still starting\n", contentType: "text/plain" });
        let state = await settled(tab);
        assert.deepEqual([state.message, state.messageColor], ["opentrack is still starting", COLORS.brown]);
        assert.deepEqual(await buttons(), { "Launch Trackir 5": free, "Launch Opentrack": waiting });
        // Asked again every 2 s while a launch is under way, and the button
        // back once it is over.
        let before = polls();
        await tab.page.clock.runFor(2000);
        await until(() => polls() === before + 1, { what: "the next reading" });
        await settled(tab);
        assert.deepEqual(await buttons(), { "Launch Trackir 5": free, "Launch Opentrack": waiting });
        starting = { trackIRStarting: false, openTrackStarting: false };
        await tab.page.clock.runFor(2000);
        await until(() => polls() === before + 2, { what: "the reading after" });
        await settled(tab);
        assert.deepEqual(await buttons(), { "Launch Trackir 5": free, "Launch Opentrack": free });

        // Another tab launches TrackIR: held from the next reading on, and
        // a press sends nothing.
        starting = { trackIRStarting: true, openTrackStarting: false };
        await tab.page.clock.runFor(10000);
        await until(async () => (await buttons())["Launch Trackir 5"].disabled, { what: "the held TrackIR button" });
        assert.deepEqual(await buttons(), { "Launch Trackir 5": waiting, "Launch Opentrack": free });
        await tab.page.getByRole("button", { name: "Launch Trackir 5" }).click({ force: true });
        await sleep(300);
        assert.deepEqual(tab.requestsTo("/launch-TrackIR"), []);
        starting = { trackIRStarting: false, openTrackStarting: false };
        before = polls();
        await tab.page.clock.runFor(2000);
        await until(() => polls() === before + 1, { what: "the next reading" });
        await settled(tab);
        assert.deepEqual(await buttons(), { "Launch Trackir 5": free, "Launch Opentrack": free });
        // Nothing under way: no reading until the next 10 s step.
        await tab.page.clock.runFor(3000);
        await sleep(300);
        assert.equal(polls(), before + 1);
        await tab.close();
    });

    test("exit: only a redirected reply leaves the page", async () => {
        let reply = fulfil(200);
        const tab = await loadPage({ routes: [["**/exit", (r) => reply(r)]] });
        const exit = tab.page.getByRole("button", { name: "EXIT" });
        await exit.click();
        await until(() => tab.requestsTo("/exit").length === 1);
        await sleep(300);
        assert.equal(new URL(tab.page.url()).pathname, "/auth.html");

        reply = abort;
        await exit.click();
        await until(() => tab.consoleHas("Error sending exit signal:", "error"), { what: "console error" });
        assert.equal(new URL(tab.page.url()).pathname, "/auth.html");
        assert.deepEqual(tab.requestsTo("/exit").map((r) => r.method), ["POST", "POST"]);
        await tab.close();
    });
});

describe("bridge button", () => {
    test("changes only on a successful reply; a failed start says so, a failed stop does not", async () => {
        let startReply;
        let stopReply;
        // The program's own state, which the page reads after each reply;
        // `runs` changes it as the program does, when it answers.
        let running = false;
        const runs = (now, answer) => (route) => {
            running = now;
            return answer(route);
        };
        const tab = await loadPage({
            routes: [[BRIDGE_START, (r) => startReply(r)], [BRIDGE_STOP, (r) => stopReply(r)],
                ["**/bridge-status", bridgeStatus(() => running)]],
        });
        const button = tab.page.locator("#app2-section button");
        const stopped = { bridgeLabel: "Launch PBR", arrow: "stop.png" };
        const started = { bridgeLabel: "Stop PBR", arrow: "arrow.png", bridgeClasses: "start-stop-button stop",
            bridgeColor: COLORS.orangeRed };
        const pick = (s, keys) => Object.fromEntries(Object.keys(keys).map((k) => [k, s[k]]));

        let state = await settled(tab);
        assert.deepEqual(pick(state, { ...stopped, bridgeClasses: 0 }),
            { ...stopped, bridgeClasses: "start-stop-button" });

        // The message each leaves; a start that works takes a failed one's away.
        const cases = [
            ["start refused", () => { startReply = fulfil(500); }, stopped, "Start failed: status 500"],
            ["start broken off", () => { startReply = abort; }, stopped, "Posebridge did not answer"],
            ["start accepted", () => { startReply = runs(true, fulfil(200, "Application started")); }, started, ""],
            ["stop refused", () => { stopReply = fulfil(500); }, started, ""],
            ["stop broken off", () => { stopReply = abort; }, started, ""],
            ["stop accepted", () => { stopReply = runs(false, fulfil(200, "Application stopped")); },
                { ...stopped, bridgeClasses: "launch start-stop-button", bridgeColor: COLORS.green }, ""],
        ];
        for (const [name, arrange, expected, message] of cases) {
            arrange();
            const sent = tab.log.requests.length;
            await button.click();
            await until(() => tab.log.requests.slice(sent).some((r) => BRIDGE_START.test(r.path)
                || BRIDGE_STOP.test(r.path)));
            state = await settled(tab);
            assert.deepEqual(pick(state, expected), expected, name);
            assert.equal(state.message, message, name);
            if (message) assert.equal(state.messageColor, COLORS.red, name);
        }
        const bridgeRequests = tab.log.requests.filter((r) => BRIDGE_START.test(r.path) || BRIDGE_STOP.test(r.path));
        assert.deepEqual(bridgeRequests.map((r) => [r.method, BRIDGE_START.test(r.path) ? "start" : "stop"]), [
            ["POST", "start"], ["POST", "start"], ["POST", "start"],
            ["POST", "stop"], ["POST", "stop"], ["POST", "stop"],
        ]);
        const suffixes = new Set(bridgeRequests.map((r) => r.path.slice(-10)));
        assert.equal(suffixes.size, 1, "start and stop share one suffix");
        // Chromium itself logs each failed or refused request; the page adds nothing.
        const reported = tab.log.console.filter((m) => m.type !== "log" && !m.text.startsWith("Failed to load resource"));
        assert.deepEqual(reported, [], "nothing reported");
        await tab.close();
    });

    test("takes no press while its request is pending, and again once it is answered", async () => {
        const held = [];
        let running = false;
        const tab = await loadPage({
            routes: [[BRIDGE_START, (r) => held.push(r)], ["**/bridge-status", bridgeStatus(() => running)]],
        });
        const button = tab.page.locator("#app2-section button");
        const box = await button.boundingBox();
        await button.click();
        await until(() => held.length === 1, { what: "the start request" });
        assert.equal(await button.isDisabled(), true);
        // Presses as a player makes them, and the page function itself.
        await tab.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        await tab.page.evaluate(() => globalThis.toggleApp2());
        await sleep(300);
        assert.equal(held.length, 1, "a second request went out");
        assert.equal((await pageState(tab.page)).bridgeLabel, "Launch PBR");

        running = true;
        await held[0].fulfill({ status: 200, body: "Application started" });
        await until(async () => (await pageState(tab.page)).bridgeLabel === "Stop PBR", { what: "Stop PBR" });
        const state = await settled(tab);
        assert.deepEqual([state.bridgeClasses, state.arrow], ["start-stop-button stop", "arrow.png"]);
        assert.equal(await button.isDisabled(), false);
        await tab.close();
    });

    test("a failed start says how in red, \"Start refused\" only for the start's own 500; the button back at once and the state read", async () => {
        let startReply;
        let running = false;
        const tab = await loadPage({
            routes: [[BRIDGE_START, (r) => startReply(r)], ["**/bridge-status", bridgeStatus(() => running)]],
        });
        const button = tab.page.locator("#app2-section button");
        const cases = [
            [fulfil(500, "TrackIR5 is not running\n"),
                "Start refused: TrackIR5 is not running. Fix it, then press Launch PBR again."],
            // A reason that ends in a full stop, as Windows' own texts do.
            [fulfil(500, "Failed to load C:\\TrackIR5\\NPClient64.dll: The specified module could not be found.\n"),
                "Start refused: Failed to load C:\\TrackIR5\\NPClient64.dll: The specified module could not " +
                "be found. Fix it, then press Launch PBR again."],
            // A host that can't be looked up, in the resolver's words.
            [fulfil(500, "Cannot reach gaming-pc:4242: No such host is known.\n"),
                "Start refused: Cannot reach gaming-pc:4242: No such host is known. Fix it, then press Launch PBR again."],
            // The server's own answer when it serves as many connections as
            // it can: the start was never asked, whatever the body says.
            [fulfil(503, "503 Service Unavailable"), "Posebridge is busy, try again"],
            [fulfil(405, "Invalid request method\n"), "Start failed: status 405"],
            [fulfil(404, "404 page not found\n"), "Start failed: status 404"],
            [abort, "Posebridge did not answer"],
            [fulfil(500, ""), "Start failed: status 500"],
        ];
        await settled(tab);
        for (const [reply, message] of cases) {
            startReply = reply;
            const readings = tab.requestsTo("/bridge-status").length;
            const pressed = Date.now();
            await button.click();
            const state = await until(async () => {
                const s = await pageState(tab.page);
                return s.message === message && s;
            }, { timeout: 2000, what: message });
            assert.deepEqual([state.messageColor, state.bridgeLabel, state.arrow], [COLORS.red, "Launch PBR", "stop.png"]);
            assert.equal(await button.isDisabled(), false);
            // What runs now is read at once, not at the next 5 s step.
            await until(() => tab.requestsTo("/bridge-status").length > readings, { timeout: 1000, what: "a reading" });
            assert.ok(tab.requestsTo("/bridge-status").at(-1).at - pressed < 1000);
        }

        // Fixed: the next start succeeds and the refusal goes.
        startReply = (route) => {
            running = true;
            return fulfil(200, "Application started")(route);
        };
        await button.click();
        const state = await until(async () => {
            const s = await pageState(tab.page);
            return s.bridgeLabel === "Stop PBR" && s;
        }, { what: "Stop PBR" });
        assert.equal(state.message, "");
        await tab.close();
    });

});

describe("Posebridge gone", () => {
    test("two failed pings in a row show the notice and disable the buttons; a ping that gets through reads all again", async () => {
        let ping = fulfil(200);
        // The page's own timers ping, so that the fake clock steps them.
        const tab = await loadPage({
            fakeClock: true,
            init: () => {
                delete window.Worker;
            },
            routes: [["**/keep-alive", (r) => ping(r)]],
        });
        const notice = () => tab.page.evaluate(() => {
            const alerts = [...document.querySelectorAll("[role=alert]")];
            const buttons = [...document.querySelectorAll("button")];
            return {
                alerts: alerts.map((a) => [a.textContent, getComputedStyle(a).color, a.getBoundingClientRect().top]),
                first: document.body.firstElementChild === alerts[0],
                disabled: buttons.filter((b) => b.disabled).length,
                buttons: buttons.length,
            };
        });
        // The page's fourteen buttons, the settings view's three, the
        // language switch's two and "Copy report" among them.
        const none = { alerts: [], first: false, disabled: 0, buttons: 14 };
        const shown = { alerts: [[PROGRAM_GONE, COLORS.red, 0]], first: true, disabled: 14, buttons: 14 };
        // The ping's console line tells that the page has taken in its
        // outcome; with `settle`, whatever that outcome sent is answered too.
        const pingNow = async (answer, settle = true) => {
            ping = answer;
            const pingLines = () => tab.log.console.filter((m) => m.text.startsWith("Keep-alive message sent")
                || m.text.startsWith("Error sending keep-alive:")).length;
            const lines = pingLines();
            await tab.page.clock.runFor(5000);
            await until(() => pingLines() > lines,
                { timeout: 3000, what: "a ping's console line" });
            if (settle) await settled(tab);
            return notice();
        };
        await settled(tab);
        assert.deepEqual(await notice(), none);
        // One failure, a ping that gets through, one failure: never two in a row.
        assert.deepEqual(await pingNow(abort), none, "after one failed ping");
        assert.deepEqual(await pingNow(fulfil(200)), none);
        assert.deepEqual(await pingNow(abort), none, "after a failed ping again");
        assert.deepEqual(await pingNow(abort), shown, "after two failed pings in a row");
        // What the page reads at load; its timers read some of it too, so
        // each step is held against the one 10 s before, where they did the
        // same.
        const reads = () => ["/check-config-exists", "/check-processes", "/bridge-status"]
            .map((p) => tab.requestsTo(p).length);
        const steps = [reads()];
        assert.deepEqual(await pingNow(abort), shown, "after three");
        steps.push(reads());
        assert.deepEqual(await pingNow(abort), shown, "after four");
        steps.push(reads());
        // A reply of any status reached the program.
        assert.deepEqual(await pingNow(fulfil(503)), none, "once a ping gets through");
        steps.push(reads());
        const step = (i) => steps[i + 1].map((n, j) => n - steps[i][j]);
        assert.deepEqual(step(2), step(0).map((n) => n + 1), "read again as at load");
        // Once more, with a start under way when the program goes: answered
        // meanwhile, its button waits for the program too.
        const held = [];
        await tab.page.route(BRIDGE_START, (r) => held.push(r));
        await tab.page.locator("#app2-section button").click();
        await until(() => held.length === 1, { what: "the start request" });
        assert.deepEqual(await pingNow(abort, false), { ...none, disabled: 1 });
        assert.deepEqual(await pingNow(abort, false), shown);
        await held[0].fulfill({ status: 500, body: "TrackIR5 is not running\n" });
        await settled(tab);
        assert.deepEqual(await notice(), shown, "the start's reply came while the program was gone");
        assert.deepEqual(await pingNow(fulfil(200)), none);
        await tab.close();
    });
});
