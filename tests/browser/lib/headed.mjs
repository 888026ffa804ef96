// A headed chromium on a virtual X display, as a user's browser runs: tabs
// in the background really are hidden, and their timers are throttled.
//
// Playwright can't be used here. Every page it attaches to behaves as the
// visible, focused tab of its window, so a page in a background tab would
// never be hidden. The browser is therefore started directly, with the pages
// on its command line, and driven through a bare DevTools connection over a
// pipe that attaches to a page only to read a value or close it.
//
// What the page sends is observed on the way to the program: the browser
// goes through a forwarding HTTP proxy of the test's own, which notes when
// each request arrives and passes it on unchanged.

import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

import { CHROMIUM } from "./harness.mjs";

const XVFB = process.env.POSEBRIDGE_XVFB || "Xvfb";

// Xvfb picks a free display itself and writes its number to a descriptor.
export async function startXvfb() {
    const proc = spawn(XVFB, ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
        stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    let errors = "";
    proc.stderr.on("data", (d) => {
        errors += d;
    });
    const display = await new Promise((resolve, reject) => {
        let text = "";
        proc.stdio[3].on("data", (d) => {
            text += d;
            if (text.includes("\n")) resolve(`:${text.trim()}`);
        });
        proc.once("error", reject);
        proc.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}:\n${errors}`)));
    });
    proc.removeAllListeners("exit");
    return {
        display,
        close() {
            return new Promise((resolve) => {
                if (proc.exitCode !== null || proc.signalCode !== null) return resolve();
                proc.once("exit", resolve);
                proc.kill("SIGTERM");
            });
        },
    };
}

// Forwards every request for localhost:`port` to that port and notes when
// each arrived; refuses all others.
export class ObservingProxy {
    constructor(port = 8000) {
        this.upstreamPort = port;
        this.arrivals = [];
    }

    async open() {
        const port = this.upstreamPort;
        this.server = http.createServer((req, res) => {
            let url;
            try {
                url = new URL(req.url);
            } catch {
                url = null;
            }
            if (!url || url.host !== `localhost:${port}`) {
                res.writeHead(502).end();
                return;
            }
            this.arrivals.push({ method: req.method, path: url.pathname, at: Date.now() });
            const upstream = http.request(
                { host: "127.0.0.1", port, method: req.method, path: url.pathname + url.search, headers: req.headers },
                (reply) => {
                    res.writeHead(reply.statusCode, reply.headers);
                    reply.pipe(res);
                },
            );
            upstream.on("error", () => res.destroy());
            req.pipe(upstream);
        });
        await new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
        this.port = this.server.address().port;
        return this;
    }

    times(pathname) {
        return this.arrivals.filter((a) => a.path === pathname).map((a) => a.at);
    }

    close() {
        this.server.closeAllConnections();
        return new Promise((resolve) => this.server.close(resolve));
    }
}

// The DevTools protocol over --remote-debugging-pipe: JSON messages ended by
// a NUL byte, commands to the browser's descriptor 3, replies from its 4.
class DevTools {
    constructor(input, output) {
        this.input = input;
        this.nextId = 1;
        this.pending = new Map();
        let buffer = "";
        output.setEncoding("utf8");
        output.on("data", (chunk) => {
            buffer += chunk;
            let end;
            while ((end = buffer.indexOf("\0")) >= 0) {
                const message = JSON.parse(buffer.slice(0, end));
                buffer = buffer.slice(end + 1);
                const waiter = this.pending.get(message.id);
                if (!waiter) continue;
                this.pending.delete(message.id);
                if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
                else waiter.resolve(message.result);
            }
        });
        output.on("close", () => {
            for (const waiter of this.pending.values()) waiter.reject(new Error("the browser went away"));
            this.pending.clear();
        });
    }

    send(method, params = {}, sessionId = undefined) {
        const id = this.nextId++;
        return new Promise((resolve, reject) => {
            this.pending.set(id, { resolve, reject, method });
            this.input.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
        });
    }
}

const HEADED_ARGS = [
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--password-store=basic",
    "--window-size=1280,900",
];

// Opens `urls` as the tabs of one window; the first is the selected one.
export async function launchHeadedChromium({ display, proxyPort, args = [], urls }) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "posebridge-chromium-"));
    const commandLine = [
        ...HEADED_ARGS,
        `--user-data-dir=${profile}`,
        `--proxy-server=http://127.0.0.1:${proxyPort}`,
        // Chromium sends requests for localhost past any proxy unless told.
        "--proxy-bypass-list=<-loopback>",
        "--remote-debugging-pipe",
        ...args,
        ...urls,
    ];
    const proc = spawn(CHROMIUM, commandLine, {
        env: { ...process.env, DISPLAY: display },
        stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"],
    });
    const exited = new Promise((resolve) => proc.once("exit", resolve));
    const devtools = new DevTools(proc.stdio[3], proc.stdio[4]);
    return {
        commandLine,
        devtools,

        async pages() {
            const { targetInfos } = await devtools.send("Target.getTargets");
            return targetInfos.filter((t) => t.type === "page");
        },

        // Evaluates `expression` in the page. Attaching alone changes
        // nothing about the page's visibility or its timers.
        async evaluate(targetId, expression) {
            const { sessionId } = await devtools.send("Target.attachToTarget", { targetId, flatten: true });
            try {
                const { result, exceptionDetails } = await devtools.send("Runtime.evaluate",
                    { expression, returnByValue: true }, sessionId);
                if (exceptionDetails) throw new Error(exceptionDetails.text);
                return result.value;
            } finally {
                await devtools.send("Target.detachFromTarget", { sessionId });
            }
        },

        // Selects the page's tab, as a user's click on it does.
        activatePage(targetId) {
            return devtools.send("Target.activateTarget", { targetId });
        },

        closePage(targetId) {
            return devtools.send("Target.closeTarget", { targetId });
        },

        async close() {
            if (proc.exitCode === null && proc.signalCode === null) {
                await Promise.race([devtools.send("Browser.close").catch(() => {}), exited]);
                const timer = setTimeout(() => proc.kill("SIGKILL"), 5000);
                await exited;
                clearTimeout(timer);
            }
            fs.rmSync(profile, { recursive: true, force: true });
        },
    };
}
