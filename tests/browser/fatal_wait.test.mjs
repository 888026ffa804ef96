// A program whose fatal message holds its window waits for Enter, but serves
// nothing meanwhile: the page open on it says that Posebridge is not running,
// as it does for a program that has ended. Only the Windows build holds its
// window, in a console of its own as a double-click gives it, so this runs
// that build under Wine on a pseudo-terminal, when it is built.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import {
    ARTIFACTS, BUILD_DIR, PAGE, PROGRAM_GONE, PROMPT, launchChromium, openPage, screenshot, takePortLock, until,
    writeScript,
} from "./lib/harness.mjs";

const EXE = path.join(process.env.POSEBRIDGE_WIN_DIR || "", "posebridge.exe");
// The Wine tests' prefix, which they create.
const PREFIX = process.env.WINEPREFIX || path.join(BUILD_DIR, "wineprefix");
const HELD = "Press [Enter] to close this window";

function wineEnv(extra = {}) {
    return {
        ...process.env,
        WINEPREFIX: PREFIX,
        WINEDEBUG: "-all",
        WINEDLLOVERRIDES: "mscoree,mshtml=;winemenubuilder.exe=d",
        ...extra,
    };
}

function windowsPath(file) {
    return "Z:" + path.resolve(file).replaceAll("/", "\\");
}

function ensurePrefix() {
    fs.mkdirSync(PREFIX, { recursive: true });
    execFileSync("flock", [path.join(PREFIX, ".posebridge-init.lock"), "sh", "-c",
        "[ -e \"$WINEPREFIX/system.reg\" ] || { wineboot -i && wineserver -w; }"],
    { env: wineEnv(), stdio: "ignore", timeout: 300000 });
}

// The APPDATA that Wine gives a program it starts on its own; a program
// started through cmd could be given another, but would share its console.
function defaultAppData() {
    const shown = execFileSync("wine", ["cmd", "/c", "echo", "%APPDATA%"], { env: wineEnv() })
        .toString().trim();
    return execFileSync("winepath", ["-u", shown], { env: wineEnv() }).toString().trim();
}

// Ends the runs of posebridge.exe in this prefix only.
function killInPrefix() {
    const own = `WINEPREFIX=${PREFIX}`;
    for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
        try {
            if (!fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("posebridge.exe")) continue;
            if (!fs.readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(own)) continue;
            process.kill(Number(pid), "SIGKILL");
        } catch {
            // gone meanwhile, or not ours to read
        }
    }
}

function portInUse() {
    return new Promise((resolve) => {
        const socket = net.connect({ host: "127.0.0.1", port: 8000 });
        socket.once("connect", () => {
            socket.destroy();
            resolve(true);
        });
        socket.once("error", () => resolve(false));
    });
}

let chromium;
let lock;
let run;
let tmp;
let configFolder;

before(async () => {
    if (!fs.existsSync(EXE)) return;
    chromium = await launchChromium();
});

after(async () => {
    killInPrefix();
    if (run && run.exitCode === null) process.kill(-run.pid, "SIGKILL");
    if (configFolder) fs.rmSync(configFolder, { recursive: true, force: true });
    if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
    await chromium?.close();
    await lock?.release();
});

test("the old page says that Posebridge is not running while the fatal message waits for Enter", {
    skip: !fs.existsSync(EXE) && "the windows preset is not built",
}, async () => {
    ensurePrefix();
    configFolder = path.join(defaultAppData(), "Posebridge");
    if (fs.existsSync(configFolder)) {
        const taken = configFolder;
        configFolder = null;
        assert.fail(`${taken} belongs to another run`);
    }
    // A config.cfg that no request can read: the launch that reads it meets
    // the fatal log.
    fs.mkdirSync(path.join(configFolder, "config.cfg"), { recursive: true });
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), "posebridge-browser-held-"));
    const binDir = path.join(tmp, "bin");
    fs.mkdirSync(binDir);
    writeScript(binDir, "xdg-open", "exit 0\n");

    lock = await takePortLock();
    await until(async () => !(await portInUse()), { timeout: 10000, what: "port 8000 to be free" });
    // script gives Wine a terminal of its own, so the program's console is
    // its own too, as a double-click gives it.
    // Without address-space randomization, as the other Wine runs: with it
    // a Wine process now and then dies while it starts.
    run = spawn("script", ["-qfec", `setarch -R wine '${windowsPath(EXE)}'`, "/dev/null"], {
        cwd: tmp,
        env: wineEnv({ PATH: [binDir, process.env.PATH].join(path.delimiter) }),
        stdio: ["pipe", "pipe", "inherit"],
        detached: true,
    });
    let shown = "";
    run.stdout.on("data", (data) => {
        shown += data.toString();
    });
    const exited = new Promise((resolve) => run.once("exit", (code) => resolve(code)));
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    try {
        await until(() => shown.includes(PROMPT), { timeout: 60000, what: "the program's prompt" });
        await until(() => portInUse(), { timeout: 10000, what: "port 8000 to open" });

        const tab = await openPage(chromium, { viewport: { width: 1024, height: 768 } });
        await tab.page.goto(PAGE);
        await until(() => tab.requestsTo("/keep-alive").length > 0, { timeout: 15000, what: "the page's first ping" });
        const noticeShown = () => tab.page.evaluate(() =>
            [...document.querySelectorAll("[role=alert]")].map((alert) => alert.textContent));
        assert.deepEqual(await noticeShown(), []);

        fetch("http://127.0.0.1:8000/launch-opentrack", { method: "POST" }).catch(() => {});
        await until(() => shown.includes(HELD), { timeout: 30000, what: "the held fatal message" });
        assert.match(shown, /Error opening config file: /);

        // Two failed pings, 5 s apart.
        await until(async () => (await noticeShown()).length > 0, { timeout: 20000, interval: 200, what: "the notice" });
        assert.deepEqual(await noticeShown(), [PROGRAM_GONE]);
        assert.equal(run.exitCode, null, "the fatal message no longer waits");
        await screenshot(tab.page, "12-held-fatal-gone-1024");
        await tab.close();

        run.stdin.write("\r");
        assert.equal(await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 60000))]), 1);
    } finally {
        fs.writeFileSync(path.join(ARTIFACTS, "held-fatal.log"), shown);
    }
});
