// The console page in a background tab of a headed chromium, as it sits
// while the user plays: hidden, with chromium's intensive throttling of
// hidden pages' timers switched on and its grace period cut from 5 minutes
// to 10 s. Its pings must still reach the program every 5 s, and once the
// tab is closed the program must end by itself.

import assert from "node:assert/strict";
import { after, test } from "node:test";

import { PAGE, Posebridge, sleep, until } from "./lib/harness.mjs";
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

after(async () => {
    await browser?.close();
    await proxy?.close();
    await xvfb?.close();
    await program?.close();
});

function gaps(times) {
    return times.slice(1).map((t, i) => t - times[i]);
}

test("a hidden console page keeps the program alive for 3 minutes, and closing it ends the program", async (t) => {
    program = await new Posebridge({ name: "background-tab" }).start();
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
