// The console page in a background tab of a headed chromium, as it sits
// while the user plays: hidden, with chromium's intensive throttling of
// hidden pages' timers switched on and its grace period cut from 5 minutes
// to 10 s. Its pings must still reach the program every 5 s, and once the
// tab is closed the program must end by itself. The bridge runs meanwhile:
// the page asks for its health once as it loads and then only while it can
// be seen.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { after, test } from "node:test";

import {
    HEALTH_FLOWING, PAGE, PoseReceiver, Posebridge, killUnder, makeStandIns, processesUnder, sleep, until,
} from "./lib/harness.mjs";
import { ObservingProxy, launchHeadedChromium, startXvfb } from "./lib/headed.mjs";

const WATCH_MS = 3 * 60 * 1000;
const PERIOD_MS = 5000;
const TOLERANCE_MS = 1000;
const WATCHDOG_LINE = "No keep-alive signal received, exiting...";

// Playwright starts chromium with these to keep hidden pages' timers at full
// speed; a user's browser has none of them.
const UNTHROTTLING_SWITCHES = [
    "--disable-background-timer-throttling",
    "--disable-backgrounding-occluded-windows",
    "--disable-renderer-backgrounding",
];

let program;
let xvfb;
let proxy;
let browser;
let receiver;
let root;

after(async () => {
    await browser?.close();
    await proxy?.close();
    await xvfb?.close();
    receiver?.close();
    if (root) await killUnder(root).catch(() => {});
    await program?.close();
});

// A bridge run that is up before the page loads, as after a reload.
async function startBridge() {
    root = path.join(program.tmp, "programs");
    const standIns = makeStandIns(root);
    receiver = await new PoseReceiver().open();
    program.writeConfig([`host=localhost`, `port=${receiver.port}`, `trackir_path=${standIns.trackir}`]);
    spawn(standIns.trackirExe, [], { stdio: "ignore", detached: true }).unref();
    await until(() => processesUnder(root).some((p) => p.comm === "TrackIR5.exe"), { what: "TrackIR5.exe" });
    const script = await (await fetch("http://127.0.0.1:8000/bridge_view.js")).text();
    const suffix = script.match(/ROUTE_SUFFIX = "([a-z0-9]{10})"/)[1];
    const reply = await fetch(`http://127.0.0.1:8000/run-application-${suffix}`, { method: "POST" });
    assert.equal(reply.status, 200);
}

function gaps(times) {
    return times.slice(1).map((t, i) => t - times[i]);
}

test("a hidden console page keeps the program alive for 3 minutes, and closing it ends the program", async (t) => {
    program = await new Posebridge({ name: "background-tab" }).start();
    await startBridge();
    xvfb = await startXvfb();
    proxy = await new ObservingProxy().open();
    // about:blank first: the console page opens in the tab that is not selected.
    browser = await launchHeadedChromium({
        display: xvfb.display,
        proxyPort: proxy.port,
        args: ["--enable-features=IntensiveWakeUpThrottling:grace_period_seconds/10"],
        urls: ["about:blank", PAGE],
    });
    for (const flag of UNTHROTTLING_SWITCHES) assert.ok(!browser.commandLine.includes(flag), flag);

    const page = await until(async () => (await browser.pages()).find((p) => p.url === PAGE),
        { timeout: 20000, what: "the console page's tab" });
    await until(() => proxy.times("/auth.js").length > 0, { timeout: 20000, what: "auth.js to be fetched" });
    const scriptFetched = proxy.times("/auth.js")[0];
    assert.equal(await browser.evaluate(page.targetId, "document.visibilityState"), "hidden");

    // Watch as it goes, so that a stalled page fails at its first late ping
    // rather than after the full 3 minutes.
    await until(() => proxy.times("/keep-alive").length > 0, { timeout: 10000, what: "the first ping" });
    const first = proxy.times("/keep-alive")[0];
    assert.ok(Math.abs(first - scriptFetched - PERIOD_MS) <= TOLERANCE_MS,
        `first ping ${first - scriptFetched} ms after the script was fetched`);
    while (Date.now() - first < WATCH_MS) {
        await sleep(250);
        const pings = proxy.times("/keep-alive");
        const late = Date.now() - pings.at(-1);
        assert.ok(late <= PERIOD_MS + TOLERANCE_MS,
            `no ping for ${late} ms after ${Math.round((pings.at(-1) - first) / 1000)} s`);
        assert.equal(program.proc.exitCode, null, `the program ended:\n${program.stdout.text()}`);
    }
    const pings = proxy.times("/keep-alive");
    for (const [i, gap] of gaps(pings).entries()) {
        assert.ok(Math.abs(gap - PERIOD_MS) <= TOLERANCE_MS, `gap ${i + 1}: ${gap} ms`);
    }
    assert.ok(pings.length >= WATCH_MS / PERIOD_MS, `${pings.length} pings`);
    t.diagnostic(`${pings.length} pings, gaps ${Math.min(...gaps(pings))} to ${Math.max(...gaps(pings))} ms`);
    assert.equal(await browser.evaluate(page.targetId, "document.visibilityState"), "hidden", "still hidden");
    assert.equal(proxy.times("/bridge-status").length, 1, "the bridge's health was asked for while hidden");
    assert.equal(await browser.evaluate(page.targetId,
        "document.querySelector('#app2-section button').textContent"), "Stop PBR", "the run shown on load");

    // Brought to the front, the page asks at once and then every 2 s.
    await browser.activatePage(page.targetId);
    const shown = Date.now();
    await until(() => proxy.times("/bridge-status").length >= 4, { timeout: 8000, what: "health readings once shown" });
    const readings = proxy.times("/bridge-status").slice(1);
    assert.ok(readings[0] - shown <= TOLERANCE_MS, `first reading ${readings[0] - shown} ms after the page was shown`);
    for (const gap of gaps(readings)) assert.ok(Math.abs(gap - 2000) <= TOLERANCE_MS, `reading gap ${gap} ms`);
    // The line's own text; a warning may join it (the receiver is no opentrack).
    assert.match(await browser.evaluate(page.targetId,
        "document.getElementById('bridge-health').firstChild.textContent"), HEALTH_FLOWING);

    await browser.closePage(page.targetId);
    const closed = Date.now();
    const status = await program.wait(35000);
    const ended = Date.now();
    assert.equal(status, 0);
    assert.ok(program.stdout.has(WATCHDOG_LINE), program.stdout.text());
    const lastPing = proxy.times("/keep-alive").at(-1);
    assert.ok(lastPing <= closed + 200, `a ping ${lastPing - closed} ms after the tab was closed`);
    assert.ok(ended - lastPing >= 29000, `ended ${ended - lastPing} ms after the last ping`);
    assert.ok(ended - closed <= 35000, `ended ${ended - closed} ms after the tab was closed`);
    t.diagnostic(`ended ${ended - closed} ms after the tab was closed, ${ended - lastPing} ms after the last ping`);
});
