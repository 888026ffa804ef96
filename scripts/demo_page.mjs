// The demo's hands on the console page when there is no display: opens the
// page in headless chromium, starts the bridge, lets poses flow for a while,
// stops it and presses EXIT. Started by scripts/demo.py while Posebridge runs.

import path from "node:path";

import {
    PAGE, launchChromium, openPage, pageState, setupState, sleep, until,
} from "../tests/browser/lib/harness.mjs";

const seconds = Number(process.env.POSEBRIDGE_DEMO_SECONDS || "10");
const folder = process.env.POSEBRIDGE_DEMO_DIR || ".";

function say(text) {
    console.log(text);
}

async function waitForLabel(page, label) {
    await until(async () => (await pageState(page)).bridgeLabel === label, { timeout: 15000, what: label });
}

async function shot(page, name) {
    const file = path.join(folder, `page-${name}.png`);
    await page.screenshot({ path: file, fullPage: true });
    say(`screenshot ${file}`);
}

const chromium = await launchChromium();
let failed = false;
try {
    const { page } = await openPage(chromium);
    page.on("pageerror", (error) => say(`script error: ${error.message}`));
    await page.goto(PAGE);
    await until(async () => setupState(await pageState(page)).trackir, { what: "the page to be ready" });
    say("console page ready (configuration found)");

    await page.getByRole("button", { name: "Launch Opentrack" }).click();
    say("pressed Launch Opentrack");

    await page.getByRole("button", { name: "Launch PBR" }).click();
    await waitForLabel(page, "Stop PBR");
    say(`bridge running; letting poses flow for ${seconds} s`);
    const deadline = Date.now() + seconds * 1000;
    let reported = "";
    while (Date.now() < deadline) {
        await sleep(500);
        const state = await pageState(page);
        const pictures = `status pictures: ${state.trackir}, ${state.arrow}, ${state.opentrack}`;
        if (pictures !== reported) {
            say(pictures);
            reported = pictures;
        }
    }
    say(`health line: ${(await pageState(page)).health}`);
    await shot(page, "running");

    await page.getByRole("button", { name: "Stop PBR" }).click();
    await waitForLabel(page, "Launch PBR");
    say("bridge stopped");

    await page.getByRole("button", { name: "EXIT" }).click();
    await page.waitForURL("**/exit.html", { timeout: 10000 });
    await page.waitForLoadState("load");
    say(`exit page: ${await page.locator("h1").textContent()}`);
    await shot(page, "exit");
} catch (error) {
    failed = true;
    say(`failed: ${error.message}`);
} finally {
    await chromium.close();
}
process.exit(failed ? 1 : 0);
