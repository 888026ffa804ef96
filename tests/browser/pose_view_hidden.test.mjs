// The pose view reads /pose, and the diagnosis /diagnosis, only while the
// page can be seen. In a headed chromium on a virtual display, with the
// console page in a tab that is not selected, as it sits while the player
// is in the game: the bridge runs, and yet the page asks nothing. Brought
// to the front it reads; sent to the back again it stops.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { after, test } from "node:test";

import {
    PAGE, PoseReceiver, Posebridge, killUnder, makeStandIns, processesUnder, sleep, until,
} from "./lib/harness.mjs";
import { ObservingProxy, launchHeadedChromium, startXvfb } from "./lib/headed.mjs";

const WATCH_MS = 10000;

// Playwright starts chromium with these to keep hidden pages running at
// full speed; a user's browser has none of them.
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

// A run that is up before the page loads, so that the page shows it from
// its first health reading.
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

test("hidden, the page sends no /pose or /diagnosis request in 10 s while the bridge runs; shown, it reads",
    async () => {
    program = await new Posebridge({ name: "pose-view-hidden", keepAlive: true }).start();
    await startBridge();
    xvfb = await startXvfb();
    proxy = await new ObservingProxy().open();
    // about:blank first: the console page opens in the tab that is not selected.
    browser = await launchHeadedChromium({ display: xvfb.display, proxyPort: proxy.port, urls: ["about:blank", PAGE] });
    for (const flag of UNTHROTTLING_SWITCHES) assert.ok(!browser.commandLine.includes(flag), flag);

    const tabs = await until(async () => {
        const pages = await browser.pages();
        const shown = pages.find((p) => p.url === PAGE);
        const blank = pages.find((p) => p.url === "about:blank");
        return shown && blank && { page: shown, blank };
    }, { timeout: 20000, what: "both tabs" });
    const evaluate = (expression) => browser.evaluate(tabs.page.targetId, expression);
    const bridgeLabel = "document.querySelector('#app2-section button')?.textContent";
    // The page reads the bridge's state once as it loads, hidden or not.
    await until(async () => (await evaluate(bridgeLabel)) === "Stop PBR", { timeout: 20000, what: "the run shown" });
    assert.equal(await evaluate("document.visibilityState"), "hidden");

    const watched = Date.now();
    await sleep(WATCH_MS);
    assert.equal(await evaluate("document.visibilityState"), "hidden", "still hidden");
    assert.deepEqual(proxy.times("/pose"), [], `read /pose while hidden (watched since ${watched})`);
    // The listener lookup asks the system each time: never for a page that nobody sees.
    assert.deepEqual(proxy.times("/diagnosis"), [], "read /diagnosis while hidden");

    // The same page reads as soon as it can be seen.
    await browser.activatePage(tabs.page.targetId);
    await until(() => proxy.times("/pose").length >= 2 && proxy.times("/diagnosis").length >= 2,
        { timeout: 10000, what: "readings once shown" });
    assert.equal(await evaluate("document.visibilityState"), "visible");
    // At most one every 2 s.
    const diagnoses = proxy.times("/diagnosis");
    for (let i = 1; i < diagnoses.length; i++) {
        assert.ok(diagnoses[i] - diagnoses[i - 1] >= 1900, `/diagnosis ${diagnoses[i] - diagnoses[i - 1]} ms apart`);
    }

    // And stops when it can't any more; a reading under way may still land.
    await browser.activatePage(tabs.blank.targetId);
    await until(async () => (await evaluate("document.visibilityState")) === "hidden", { what: "hidden again" });
    await sleep(500);
    const readings = [proxy.times("/pose").length, proxy.times("/diagnosis").length];
    await sleep(WATCH_MS);
    assert.deepEqual([proxy.times("/pose").length, proxy.times("/diagnosis").length], readings,
        "read /pose or /diagnosis after it was hidden again");
});
