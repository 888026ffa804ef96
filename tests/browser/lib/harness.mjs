// Runs the real posebridge binary with stand-ins around it and drives its
// console page in Debian's chromium through playwright-core.
//
// Every run gets its own configuration folder (XDG_CONFIG_HOME), its own
// PATH with stand-ins in front (xdg-open, zenity and whatever the test adds),
// and a pipe as standard input. Port 8000 is fixed, so each run holds the
// machine-wide lock that every test starting the program takes.

import { spawn } from "node:child_process";
import dgram from "node:dgram";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(HERE, "..", "..", "..");
export const BIN = process.env.POSEBRIDGE_BIN || path.join(REPO, "build", "linux", "posebridge");
export const BUILD_DIR = process.env.POSEBRIDGE_BUILD_DIR || path.dirname(BIN);
export const ARTIFACTS = path.join(REPO, "tests", "browser", "artifacts");
export const PAGE = "http://localhost:8000/auth.html";
export const PROMPT = "Press 'Enter' to Exit application...";
export const LOCK_PATH = path.join(os.tmpdir(), "posebridge-port-8000.lock");
export const CHROMIUM = process.env.POSEBRIDGE_CHROMIUM || "/usr/bin/chromium";

// The notice that the page shows while Posebridge is gone.
export const PROGRAM_GONE =
    "Posebridge is not running. Start posebridge.exe again: this page reconnects by itself.";

// The health line while poses flow from a TrackIR that renews them.
export const HEALTH_FLOWING = /^\d+ poses\/s \(TrackIR: \d+ new\) \u2192 localhost:\d+$/;

// Read back from the page as computed colours.
export const COLORS = {
    green: "rgb(76, 175, 80)",
    red: "rgb(255, 0, 0)",
    darkgreen: "rgb(0, 100, 0)",
    orangeRed: "rgb(255, 81, 0)",
    black: "rgb(0, 0, 0)",
    brown: "rgb(160, 64, 0)",
};

export function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `probe` until it gives a truthy value; gives that value.
export async function until(probe, { timeout = 10000, interval = 50, what = "condition" } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const value = await probe();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await sleep(interval);
    }
}

export function writeScript(folder, name, body, shebang = "#!/bin/sh") {
    const file = path.join(folder, name);
    fs.writeFileSync(file, `${shebang}\n${body}`);
    fs.chmodSync(file, 0o755);
    return file;
}

function portInUse(port = 8000) {
    return new Promise((resolve) => {
        const socket = net.connect({ host: "127.0.0.1", port });
        socket.once("connect", () => {
            socket.destroy();
            resolve(true);
        });
        socket.once("error", () => resolve(false));
    });
}

// Holds the port lock through a child `flock` that keeps it until its
// standard input closes, which also happens when this process dies.
export async function takePortLock() {
    const child = spawn("flock", [LOCK_PATH, "sh", "-c", "echo locked; exec cat >/dev/null"], {
        stdio: ["pipe", "pipe", "inherit"],
    });
    await new Promise((resolve, reject) => {
        child.once("error", reject);
        child.once("exit", (code) => reject(new Error(`flock ended with ${code}`)));
        child.stdout.once("data", resolve);
    });
    child.removeAllListeners("exit");
    return {
        release() {
            return new Promise((resolve) => {
                if (child.exitCode !== null) return resolve();
                child.once("exit", resolve);
                child.stdin.end();
            });
        },
    };
}

class Lines {
    constructor(stream) {
        this.lines = [];
        this.waiters = new Set();
        this.closed = false;
        const reader = readline.createInterface({ input: stream });
        reader.on("line", (line) => {
            this.lines.push(line);
            this.notify();
        });
        reader.on("close", () => {
            this.closed = true;
            this.notify();
        });
    }

    notify() {
        for (const waiter of this.waiters) waiter();
    }

    has(match) {
        const test = typeof match === "string" ? (line) => line.includes(match) : match;
        return this.lines.find(test);
    }

    // Waits for a line that contains `match` (or satisfies it, for a function).
    waitFor(match, timeout = 10000) {
        return new Promise((resolve, reject) => {
            const check = () => {
                const found = this.has(match);
                if (found !== undefined) {
                    done();
                    resolve(found);
                } else if (this.closed) {
                    done();
                    reject(new Error(`stream ended without ${match}; got:\n${this.text()}`));
                }
            };
            const timer = setTimeout(() => {
                done();
                reject(new Error(`no line with ${match}; got:\n${this.text()}`));
            }, timeout);
            const done = () => {
                clearTimeout(timer);
                this.waiters.delete(check);
            };
            this.waiters.add(check);
            check();
        });
    }

    text() {
        return this.lines.join("\n");
    }
}

// One run of the program with its stand-ins. Folders live under a temporary
// directory that `close` removes.
export class Posebridge {
    // `name` names the run's console log in the artifacts folder.
    constructor({ name = "posebridge", pathDirs = [], env = {}, keepAlive = false } = {}) {
        this.name = name;
        this.keepAlive = keepAlive;
        this.tmp = fs.mkdtempSync(path.join(os.tmpdir(), "posebridge-browser-"));
        this.configHome = path.join(this.tmp, "config");
        this.binDir = path.join(this.tmp, "bin");
        fs.mkdirSync(this.configHome);
        fs.mkdirSync(this.binDir);
        this.pathDirs = pathDirs;
        this.extraEnv = env;
        this.browserLog = path.join(this.tmp, "xdg-open.log");
        writeScript(this.binDir, "xdg-open", `echo "$@" >> '${this.browserLog}'\n`);
        this.zenity = new StandInDialog(this.tmp, this.binDir);
        this.proc = null;
        this.lock = null;
    }

    get configFile() {
        return path.join(this.configHome, "Posebridge", "config.cfg");
    }

    writeConfig(entries) {
        fs.mkdirSync(path.dirname(this.configFile), { recursive: true });
        const text = Array.isArray(entries) ? entries.join("\n") : entries;
        fs.writeFileSync(this.configFile, text);
    }

    readConfig() {
        const map = {};
        for (const line of fs.readFileSync(this.configFile, "utf8").split("\n")) {
            const eq = line.indexOf("=");
            if (eq >= 0) map[line.slice(0, eq)] = line.slice(eq + 1);
        }
        return map;
    }

    // `lock`: the port lock that an ended run handed on (close's keepLock),
    // so that no other test's program takes the port in between.
    async start({ lock } = {}) {
        this.lock = lock ?? await takePortLock();
        await until(async () => !(await portInUse()), { timeout: 10000, what: "port 8000 to be free" });
        const env = {
            ...process.env,
            XDG_CONFIG_HOME: this.configHome,
            PATH: [...this.pathDirs, this.binDir, process.env.PATH].join(path.delimiter),
            ...this.extraEnv,
        };
        this.proc = spawn(BIN, [], { cwd: this.tmp, env, stdio: ["pipe", "pipe", "pipe"] });
        this.exited = new Promise((resolve) => this.proc.once("exit", (code, signal) => resolve({ code, signal })));
        this.stdout = new Lines(this.proc.stdout);
        this.stderr = new Lines(this.proc.stderr);
        await this.stdout.waitFor(PROMPT);
        await until(() => portInUse(), { timeout: 10000, what: "port 8000 to open" });
        if (this.keepAlive) {
            // Stands in for the pings of a page that stays open, for tests
            // whose pages come and go or run on a stopped clock.
            this.pinger = setInterval(() => {
                fetch("http://127.0.0.1:8000/keep-alive").catch(() => {});
            }, 5000);
        }
        return this;
    }

    sendLine(text = "") {
        this.proc.stdin.write(text + "\n");
    }

    // Waits for the end of the process; gives its exit status.
    async wait(timeout = 10000) {
        let timer;
        const result = await Promise.race([
            this.exited,
            new Promise((_, reject) => {
                timer = setTimeout(() => reject(new Error("the program did not end")), timeout);
            }),
        ]);
        clearTimeout(timer);
        return result.code;
    }

    // With `keepLock`, gives the port lock instead of letting it go, for the
    // next run to start with.
    async close({ keepLock = false } = {}) {
        clearInterval(this.pinger);
        if (this.proc) {
            fs.mkdirSync(ARTIFACTS, { recursive: true });
            fs.writeFileSync(path.join(ARTIFACTS, `${this.name}.log`),
                `stdout:\n${this.stdout.text()}\n\nstderr:\n${this.stderr.text()}\n`);
        }
        if (this.proc && this.proc.exitCode === null && this.proc.signalCode === null) {
            this.proc.kill("SIGKILL");
            await this.exited;
        }
        let lock = null;
        if (this.lock) {
            await until(async () => !(await portInUse()), { timeout: 5000 }).catch(() => {});
            if (keepLock) lock = this.lock;
            else await this.lock.release();
            this.lock = null;
        }
        fs.rmSync(this.tmp, { recursive: true, force: true });
        return lock;
    }
}

// zenity as the program runs it for its file dialog: each run logs its
// arguments and answers with the path that the test put in front of it, or
// ends with 1 (cancelled) when there is none.
class StandInDialog {
    constructor(tmp, binDir) {
        this.answerFile = path.join(tmp, "zenity-answer");
        this.logFile = path.join(tmp, "zenity.log");
        writeScript(
            binDir,
            "zenity",
            `printf '%s\\n' "$*" >> '${this.logFile}'\n` +
                `if [ -s '${this.answerFile}' ]; then cat '${this.answerFile}'; exit 0; fi\n` +
                `exit 1\n`,
        );
    }

    choose(file) {
        fs.writeFileSync(this.answerFile, file + "\n");
    }

    cancel() {
        fs.writeFileSync(this.answerFile, "");
    }

    calls() {
        return fs.existsSync(this.logFile) ? fs.readFileSync(this.logFile, "utf8").trim().split("\n") : [];
    }
}

// opentrack's side: counts the 48-byte pose datagrams that arrive.
export class PoseReceiver {
    // On `port`, or on a free one.
    async open(port = 0) {
        this.datagrams = [];
        this.socket = dgram.createSocket("udp4");
        this.socket.on("message", (msg) => this.datagrams.push({ at: Date.now(), data: msg }));
        await new Promise((resolve) => this.socket.bind(port, "127.0.0.1", resolve));
        this.port = this.socket.address().port;
        return this;
    }

    countSince(time) {
        return this.datagrams.filter((d) => d.at >= time).length;
    }

    last() {
        const d = this.datagrams[this.datagrams.length - 1];
        if (!d) return null;
        const pose = [];
        for (let i = 0; i < 6; i++) pose.push(d.data.readDoubleLE(8 * i));
        return { length: d.data.length, pose };
    }

    close() {
        this.socket.close();
    }
}

const CHROMIUM_ARGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
];

// Debian's chromium; playwright-core gives every launch a fresh, temporary
// profile (--user-data-dir) and never downloads a browser of its own.
export function launchChromium() {
    return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// A page in a context of its own, which records the page's requests and its
// console messages. With `fakeClock` the page's timers run only when the test
// moves the clock on (page.clock.runFor); `deviceScaleFactor` 2 stands for a
// high-DPI screen.
export async function openPage(browser,
    { viewport = { width: 1600, height: 1000 }, fakeClock = false, deviceScaleFactor = 1 } = {}) {
    const context = await browser.newContext({ viewport, deviceScaleFactor });
    const page = await context.newPage();
    if (fakeClock) {
        await page.clock.install();
        await page.clock.pauseAt(new Date(Date.now() + 1000));
    }
    const log = { console: [], requests: [] };
    page.on("console", (msg) => log.console.push({ type: msg.type(), text: msg.text(), at: Date.now() }));
    page.on("request", (req) => {
        const url = new URL(req.url());
        log.requests.push({ method: req.method(), path: url.pathname, query: url.search, at: Date.now() });
    });
    return {
        context,
        page,
        log,
        requestsTo(p) {
            return log.requests.filter((r) => r.path === p);
        },
        consoleHas(text, type) {
            return log.console.some((m) => m.text.includes(text) && (!type || m.type === type));
        },
        close() {
            return context.close();
        },
    };
}

export async function screenshot(page, name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS, `${name}.png`), fullPage: true });
}

// What the tests read from the page, in one round trip.
export function pageState(page) {
    return page.evaluate(() => {
        const ids = ["config-section", "trackir-select-section", "opentrack-select-section",
            "trackir-section", "app2-section", "app3-section"];
        const shown = {};
        for (const id of ids) {
            shown[id] = getComputedStyle(document.getElementById(id)).display !== "none";
        }
        const message = document.getElementById("messageContainer");
        const button = document.querySelector("#app2-section button");
        const health = document.getElementById("bridge-health");
        // The line's state is its own text; each warning joined to it is a
        // part of its own.
        const healthState = [...health.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE)
            .map((n) => n.textContent).join("");
        const picture = (id) => new URL(document.getElementById(id).src).pathname.slice(1);
        return {
            shown,
            message: message.textContent,
            messageShown: getComputedStyle(message).display !== "none",
            messageColor: getComputedStyle(message).color,
            bridgeLabel: button.textContent,
            bridgeClasses: [...button.classList].sort().join(" "),
            bridgeColor: getComputedStyle(button).backgroundColor,
            health: healthState,
            healthWarnings: [...health.querySelectorAll(".health-warning")]
                .map((part) => part.textContent.replace(/^ \u2014 /, "")),
            healthShown: getComputedStyle(health).display !== "none",
            healthHeight: health.getBoundingClientRect().height,
            healthColor: getComputedStyle(health).color,
            trackir: picture("statusImageTrackir"),
            arrow: picture("statusImageArrow"),
            opentrack: picture("statusImageOpentrack"),
        };
    });
}

// The four set-up sections as the tables name their states.
export const SETUP = {
    checking: { config: true, trackirSelect: false, opentrackSelect: false, trackir: true },
    noConfig: { config: true, trackirSelect: false, opentrackSelect: false, trackir: false },
    choosing: { config: false, trackirSelect: true, opentrackSelect: true, trackir: false },
    trackirChosen: { config: false, trackirSelect: false, opentrackSelect: true, trackir: false },
    opentrackChosen: { config: false, trackirSelect: true, opentrackSelect: false, trackir: false },
    ready: { config: false, trackirSelect: false, opentrackSelect: false, trackir: true },
};

export function setupState(state) {
    return {
        config: state.shown["config-section"],
        trackirSelect: state.shown["trackir-select-section"],
        opentrackSelect: state.shown["opentrack-select-section"],
        trackir: state.shown["trackir-section"],
    };
}

// The programs that the page launches and the bridge talks to, copied into
// `folder` so that the processes of this run can be told from any others:
//   folder/trackir/TrackIR5.exe and NPClient64.dll (the sim's stand-ins)
//   folder/opentrack/opentrack.exe (waits until it is ended)
export const SIM_TRACKIR = path.join(BUILD_DIR, "sim", "trackir");

export function makeStandIns(folder) {
    const trackir = path.join(folder, "trackir");
    const opentrackDir = path.join(folder, "opentrack");
    fs.mkdirSync(trackir, { recursive: true });
    fs.mkdirSync(opentrackDir, { recursive: true });
    for (const name of ["TrackIR5.exe", "NPClient64.dll"]) {
        fs.copyFileSync(path.join(SIM_TRACKIR, name), path.join(trackir, name));
    }
    fs.chmodSync(path.join(trackir, "TrackIR5.exe"), 0o755);
    const opentrack = writeScript(opentrackDir, "opentrack.exe", "import signal\nsignal.pause()\n",
        "#!/usr/bin/python3");
    return { trackir, trackirExe: path.join(trackir, "TrackIR5.exe"), opentrackDir, opentrack };
}

// config.cfg lines for a run with the stand-ins, sending to `receiverPort`.
export function configFor(standIns, receiverPort, trackirFolder = standIns.trackir) {
    return [
        "host=localhost",
        `port=${receiverPort}`,
        `trackir_path=${trackirFolder}`,
        `opentrack_path=${standIns.opentrack}`,
    ];
}

// Processes whose program or command line lies inside `folder`.
export function processesUnder(folder) {
    const found = [];
    for (const pid of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(pid)) continue;
        try {
            let exe = "";
            try {
                exe = fs.readlinkSync(`/proc/${pid}/exe`);
            } catch {}
            const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
            if ([exe, ...cmdline].some((p) => p.startsWith(folder + path.sep))) {
                const comm = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
                found.push({ pid: Number(pid), comm });
            }
        } catch {
            // The process ended while we looked.
        }
    }
    return found;
}

export async function killUnder(folder) {
    for (const { pid } of processesUnder(folder)) {
        try {
            process.kill(pid, "SIGKILL");
        } catch {}
    }
    await until(() => processesUnder(folder).length === 0, { timeout: 5000, what: `processes in ${folder} to end` });
}

// Whether a process named `comm` runs that did not come from `folder`: other
// tests on this machine may run their own stand-ins, and the program's
// status check sees every process.
export function othersRunning(comm, folder) {
    for (const pid of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(pid)) continue;
        try {
            if (fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim() !== comm) continue;
        } catch {
            continue;
        }
        if (!processesUnder(folder).some((p) => p.pid === Number(pid))) return true;
    }
    return false;
}
