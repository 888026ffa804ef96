// A start while the server serves as many connections as it can, through
// the real program: the server's own 503 reaches the page, which tells the
// player to try again rather than that the start was refused.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
    COLORS, PAGE, PoseReceiver, Posebridge, SETUP, configFor, killUnder, launchChromium, makeStandIns, openPage,
    pageState, processesUnder, screenshot, setupState, until,
} from "./lib/harness.mjs";

let chromium;

before(async () => {
    chromium = await launchChromium();
});

after(async () => {
    await chromium?.close();
});

async function readyPage() {
    const tab = await openPage(chromium);
    await tab.page.goto(PAGE);
    await until(async () => JSON.stringify(setupState(await pageState(tab.page))) === JSON.stringify(SETUP.ready),
        { what: "Ready" });
    return tab;
}

// Fills the server with connections that are each in the middle of a
// request, so that none may give way to a newcomer, and gives them once one
// more is refused: then no place is left. They must go again before the
// server's request deadline (10 s) frees their places by itself.
async function fillServer() {
    const open = () => new Promise((resolve) => {
        const socket = net.connect({ host: "127.0.0.1", port: 8000 });
        socket.reply = "";
        socket.on("data", (data) => { socket.reply += data; });
        socket.on("error", () => {});
        socket.once("connect", () => {
            // The request line and a header, and then nothing.
            socket.write("POST /settings HTTP/1.1\r\nHost: localhost:8000\r\n", () => resolve(socket));
        });
    });
    const held = await Promise.all(Array.from({ length: 256 }, open));
    for (let extra = 0; extra < 64; extra++) {
        const socket = await open();
        held.push(socket);
        // A newcomer that took a place gets no reply: it waits for the rest
        // of its request. One that found none is answered at once.
        const refused = await until(() => socket.reply.startsWith("HTTP/1.1 503"), { timeout: 2000 })
            .catch(() => false);
        if (refused) return held;
    }
    for (const socket of held) socket.destroy();
    throw new Error("the server kept taking connections");
}

describe("a start while the server is full", () => {
    let program;
    let root;
    let receiver;
    let held = [];

    after(async () => {
        for (const socket of held) socket.destroy();
        receiver?.close();
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    test("is told to try again, not refused, and the next start works and takes the message away", async (t) => {
        program = new Posebridge({ name: "bridge-busy" });
        root = path.join(program.tmp, "programs");
        const standIns = makeStandIns(root);
        receiver = await new PoseReceiver().open();
        program.writeConfig(configFor(standIns, receiver.port));
        await program.start();
        spawn(standIns.trackirExe, [], { stdio: "ignore", detached: true }).unref();
        await until(() => processesUnder(root).some((p) => p.comm === "TrackIR5.exe"), { what: "TrackIR5.exe" });
        const tab = await readyPage();
        const answers = [];
        tab.page.on("response", (r) => {
            if (/\/run-application-/.test(new URL(r.url()).pathname)) answers.push(r.status());
        });

        const filling = Date.now();
        held = await fillServer();
        t.diagnostic(`${held.length} connections filled the server in ${Date.now() - filling} ms`);
        await tab.page.getByRole("button", { name: "Launch PBR" }).click();
        const busy = await until(async () => {
            const s = await pageState(tab.page);
            return s.message && s;
        }, { what: "the reply on the page" });
        assert.deepEqual(answers, [503]);
        assert.deepEqual([busy.message, busy.messageColor, busy.bridgeLabel],
            ["Posebridge is busy, try again", COLORS.red, "Launch PBR"]);
        assert.ok(!program.stdout.has("Application started"), "the bridge was never asked");
        await screenshot(tab.page, "12-start-busy-1600");
        await tab.page.setViewportSize({ width: 1024, height: 768 });
        await screenshot(tab.page, "12-start-busy-1024");
        for (const socket of held) socket.destroy();
        held = [];

        await tab.page.getByRole("button", { name: "Launch PBR" }).click();
        const started = await until(async () => {
            const s = await pageState(tab.page);
            return s.bridgeLabel === "Stop PBR" && s;
        }, { what: "Stop PBR" });
        assert.equal(started.message, "", "the busy message no longer shows");
        assert.deepEqual(answers, [503, 200]);
        const since = Date.now();
        await until(() => receiver.countSince(since) >= 10, { what: "datagrams" });
        await tab.close();
    });
});
