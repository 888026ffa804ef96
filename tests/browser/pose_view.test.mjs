// The pose view under the status pictures: its numbers, bars and traces as
// /pose moves, what it shows when /pose can't be read, how often it asks,
// and that it comes and goes with the bridge without moving the page.
//
// /pose is answered by the test from a scripted motion, so that every
// value, a slow reply and every kind of failure can be put in; the rest is
// the real program.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
    PAGE, PoseReceiver, Posebridge, SETUP, configFor, killUnder, launchChromium, makeStandIns, openPage, pageState,
    processesUnder, screenshot, setupState, sleep, until,
} from "./lib/harness.mjs";

const AXES = ["x", "y", "z", "yaw", "pitch", "roll"];
const RANGES = [30, 30, 30, 90, 90, 90];
const DASHES = Array(6).fill("\u2014");

let chromium;

before(async () => {
    chromium = await launchChromium();
});

after(async () => {
    await chromium?.close();
});

function poseBody(pose, running = true) {
    return JSON.stringify(running
        ? { running: true, sequence: 1, pose, frameSignature: 7, frameAgeMs: 8, trackirStatus: 0, trackir: "fresh" }
        : { running: false, sequence: null, pose: null, frameSignature: null, frameAgeMs: null,
            trackirStatus: null, trackir: null });
}

// /pose as the test scripts it: `reply` answers each request (fulfil or
// abort it), after `delayMs`.
class ScriptedPose {
    constructor() {
        this.delayMs = 0;
        this.set({ x: 0, y: 0, z: 0, yaw: 0, pitch: 0, roll: 0 });
    }

    set(pose) {
        this.reply = (route) => route.fulfill({ status: 200, contentType: "application/json", body: poseBody(pose) });
    }

    install(page) {
        return page.route("**/pose", async (route) => {
            if (this.delayMs) await sleep(this.delayMs);
            await this.reply(route).catch(() => {}); // the page may have gone
        });
    }
}

// Runs in the page before its script: notes when each /pose request was
// sent and when its reply came.
function recordPoseFetches() {
    window.poseFetches = [];
    const fetch = window.fetch;
    window.fetch = function (resource, ...rest) {
        const promise = fetch.call(this, resource, ...rest);
        if (String(resource) === "/pose") {
            const entry = { sent: performance.now(), answered: null };
            window.poseFetches.push(entry);
            const done = () => {
                entry.answered = performance.now();
            };
            promise.then(done, done);
        }
        return promise;
    };
}

// Runs in the page: what the view shows. For each row the bar's ends and
// the trace's height near its right end, both from the canvas's pixels, in
// CSS pixels: the bar against its track (`barFrom`, `barTo`, the track
// `track` wide), the trace against the row's middle (positive is up).
function readView() {
    const view = document.getElementById("pose-view");
    const canvas = view.querySelector("canvas");
    const numbers = [...view.querySelectorAll(".pose-number")].map((n) => n.textContent);
    const shown = getComputedStyle(view).visibility === "visible";
    const ratio = canvas.width / canvas.clientWidth;
    const { width, height } = canvas;
    const pixels = width && height ? canvas.getContext("2d").getImageData(0, 0, width, height).data : [];
    const pixel = (x, y) => pixels.slice((y * width + x) * 4, (y * width + x) * 4 + 4);
    const rgb = (css) => {
        const probe = document.createElement("canvas").getContext("2d");
        probe.fillStyle = css;
        return [1, 3, 5].map((i) => parseInt(probe.fillStyle.slice(i, i + 2), 16));
    };
    const style = getComputedStyle(view);
    const bar = rgb(style.getPropertyValue("--pose-bar"));
    const clipped = rgb(style.getPropertyValue("--pose-clipped"));
    const trace = rgb(style.getPropertyValue("--pose-trace"));
    const near = (p, color) => p[3] > 200 && color.every((c, i) => Math.abs(p[i] - c) <= 12);
    const rowHeight = height / 6;
    const rows = [];
    for (let row = 0; row < 6; row++) {
        const middle = Math.floor(row * rowHeight + rowHeight / 2);
        let track = 0;
        while (track < width && pixel(track, middle)[3] > 0) track++;
        let from = null;
        let to = null;
        let clip = false;
        for (let x = 0; x < track; x++) {
            const p = pixel(x, middle);
            clip ||= near(p, clipped);
            if (near(p, bar) || near(p, clipped)) {
                from ??= x;
                to = x + 1;
            }
        }
        const column = width - Math.round(6 * ratio);
        const ys = [];
        for (let y = Math.ceil(row * rowHeight); y < (row + 1) * rowHeight - 1; y++) {
            if (near(pixel(column, y), trace)) ys.push(y + 0.5);
        }
        const traceY = ys.length ? ys.reduce((a, b) => a + b) / ys.length : null;
        rows.push({
            track: track / ratio,
            barFrom: from === null ? null : from / ratio,
            barTo: to === null ? null : to / ratio,
            clip,
            trace: traceY === null ? null : (row * rowHeight + rowHeight / 2 - traceY) / ratio,
            half: rowHeight / 2 / ratio,
        });
    }
    return { shown, numbers, rows, ratio, canvas: [canvas.width, canvas.height],
        cssCanvas: [canvas.clientWidth, canvas.clientHeight] };
}

// The bar from the middle of its track to the value, clipped at the ends.
function assertBar(row, value, range, what) {
    const middle = row.track / 2;
    const end = middle + Math.max(-1, Math.min(1, value / range)) * middle;
    if (value === null) {
        assert.equal(row.barFrom, null, `${what}: no bar`);
        return;
    }
    const [from, to] = [Math.min(middle, end), Math.max(middle, end)];
    // A bar shorter than a pixel may not show at all.
    if (row.barFrom === null && to - from < 1.5) return;
    assert.ok(Math.abs(row.barFrom - from) <= 1.5 && Math.abs(row.barTo - to) <= 1.5,
        `${what}: bar ${row.barFrom}..${row.barTo}, expected ${from}..${to} of ${row.track}`);
    assert.equal(row.clip, Math.abs(value) > range, `${what}: the clipped end`);
}

function assertTrace(row, value, range, what) {
    const expected = Math.max(-1, Math.min(1, value / range)) * row.half;
    assert.ok(row.trace !== null && Math.abs(row.trace - expected) <= 2.5,
        `${what}: trace at ${row.trace}, expected ${expected}`);
}

describe("the pose view while the bridge runs", () => {
    let program;
    let tab;
    const pose = new ScriptedPose();

    before(async () => {
        program = await new Posebridge({ name: "pose-view", keepAlive: true }).start();
        // A high-DPI screen, as on many laptops.
        tab = await openPage(chromium, { deviceScaleFactor: 2 });
        await tab.page.addInitScript(recordPoseFetches);
        await pose.install(tab.page);
        // The page learns from the program's health reading that a run is up.
        await tab.page.route("**/bridge-status", (route) => route.fulfill({
            status: 200,
            contentType: "application/json",
            body: JSON.stringify({ running: true, destination: "localhost:4242", posesPerSecond: 165,
                trackirFramesPerSecond: 120, receiver: "listening", trackir: "fresh", sender: "running",
                senderError: null, startError: null }),
        }));
        await tab.page.goto(PAGE);
        await until(async () => (await tab.page.evaluate(readView)).shown, { what: "the pose view" });
    });

    after(async () => {
        await tab?.close();
        await program?.close();
    });

    const view = () => tab.page.evaluate(readView);

    test("numbers, bars and traces follow a scripted motion; drawn at the screen's own resolution", async () => {
        // [the pose sent, the six numbers shown]
        const motion = [
            [{ x: 0, y: 0, z: 0, yaw: 0, pitch: 0, roll: 0 },
                ["0.0 cm", "0.0 cm", "0.0 cm", "0.0\u00b0", "0.0\u00b0", "0.0\u00b0"]],
            [{ x: 12.34, y: -5.06, z: 29.96, yaw: 45, pitch: -30.26, roll: 7.77 },
                ["+12.3 cm", "\u22125.1 cm", "+30.0 cm", "+45.0\u00b0", "\u221230.3\u00b0", "+7.8\u00b0"]],
            // Beyond the bars' ranges the number stays exact; near nought, no "-0.0".
            [{ x: -31.27, y: 250.01, z: -0.04, yaw: 123.46, pitch: -90.06, roll: 179.94 },
                ["\u221231.3 cm", "+250.0 cm", "0.0 cm", "+123.5\u00b0", "\u221290.1\u00b0", "+179.9\u00b0"]],
            [{ x: 29.94, y: -29.94, z: 3, yaw: -89.94, pitch: 89.94, roll: -45 },
                ["+29.9 cm", "\u221229.9 cm", "+3.0 cm", "\u221289.9\u00b0", "+89.9\u00b0", "\u221245.0\u00b0"]],
        ];
        for (const [sent, numbers] of motion) {
            pose.set(sent);
            const what = JSON.stringify(sent);
            await until(async () => (await view()).numbers.join() === numbers.join(), { what: `${what} shown` })
                .catch(async () => assert.deepEqual((await view()).numbers, numbers, what));
            // The trace's newest stretch holds the value only after a while.
            await sleep(700);
            const shown = await view();
            AXES.forEach((axis, i) => {
                assertBar(shown.rows[i], sent[axis], RANGES[i], `${what} ${axis}`);
                assertTrace(shown.rows[i], sent[axis], RANGES[i], `${what} ${axis}`);
            });
        }
        const shown = await view();
        assert.equal(shown.ratio, 2);
        assert.deepEqual(shown.canvas, shown.cssCanvas.map((size) => size * 2));
        const box = await tab.page.locator("#pose-view").boundingBox();
        assert.ok(box.width <= 520 && box.height <= 200, `${box.width} \u00d7 ${box.height}`);
    });

    test("what can't be read shows as dashes with no bar; the values come back with a good reply", async () => {
        const good = { x: 1, y: 2, z: 3, yaw: 4, pitch: 5, roll: 6 };
        const goodNumbers = ["+1.0 cm", "+2.0 cm", "+3.0 cm", "+4.0\u00b0", "+5.0\u00b0", "+6.0\u00b0"];
        const json = (body) => (route) => route.fulfill({ status: 200, contentType: "application/json", body });
        // [what, the reply, the numbers shown]
        const cases = [
            ["a program without /pose", (route) => route.fulfill({ status: 404, body: "Not found\n" }), DASHES],
            ["a 500", (route) => route.fulfill({ status: 500, body: "boom\n" }), DASHES],
            ["a body that is not JSON", json("{\"running\": tr"), DASHES],
            ["a broken connection", (route) => route.abort("connectionreset"), DASHES],
            ["no run", json(poseBody(null, false)), DASHES],
            ["a run with values that are not finite", json(poseBody({ ...good, yaw: null, roll: null })),
                ["+1.0 cm", "+2.0 cm", "+3.0 cm", "\u2014", "+5.0\u00b0", "\u2014"]],
            ["a run whose pose is null", json(poseBody(null)), DASHES],
        ];
        for (const [what, reply, numbers] of cases) {
            pose.set(good);
            await until(async () => (await view()).numbers.join() === goodNumbers.join(), { what: `${what}: before` });
            pose.reply = reply;
            await until(async () => (await view()).numbers.join() === numbers.join(), { what })
                .catch(async () => assert.deepEqual((await view()).numbers, numbers, what));
            const shown = await view();
            numbers.forEach((number, i) => {
                if (number === "\u2014") assert.equal(shown.rows[i].barFrom, null, `${what}: ${AXES[i]} has no bar`);
            });
            // Still asking, at its slower pace when nothing is to be had.
            pose.set(good);
            await until(async () => (await view()).numbers.join() === goodNumbers.join(),
                { timeout: 3000, what: `${what}: back` });
        }
    });

    test("one request at a time, at most 30 a second, and no faster than a slow program answers", async () => {
        pose.set({ x: 1, y: 2, z: 3, yaw: 4, pitch: 5, roll: 6 });
        const fetches = () => tab.page.evaluate(() => window.poseFetches.slice());
        const watch = async (ms) => {
            const from = (await fetches()).length;
            await sleep(ms);
            return (await fetches()).slice(from);
        };
        const gaps = (list) => list.slice(1).map((f, i) => f.sent - list[i].sent);

        const quick = await watch(3000);
        assert.ok(quick.length >= 3, `${quick.length} readings in 3 s`);
        for (const [i, f] of quick.entries()) {
            const inOneSecond = quick.slice(i).filter((g) => g.sent < f.sent + 1000).length;
            assert.ok(inOneSecond <= 30, `${inOneSecond} readings within 1 s`);
        }

        pose.delayMs = 200;
        const slow = await watch(3000);
        pose.delayMs = 0;
        assert.ok(slow.length >= 3, `${slow.length} readings in 3 s`);
        const all = await fetches();
        for (let i = 1; i < all.length; i++) {
            assert.ok(all[i - 1].answered !== null && all[i].sent >= all[i - 1].answered,
                `reading ${i} sent before the one before it was answered`);
        }
        for (const gap of gaps(slow)) assert.ok(gap >= 200, `readings ${gap} ms apart with 200 ms replies`);
    });

    test("at 1,024 and 1,600 px: beneath the three pictures, within their row's width; screenshots", async () => {
        const started = Date.now();
        pose.reply = (route) => {
            const t = (Date.now() - started) / 1000;
            const wave = (period, amplitude) => amplitude * Math.sin((2 * Math.PI * t) / period);
            return route.fulfill({ status: 200, contentType: "application/json", body: poseBody({
                x: wave(3, 8), y: wave(4, 5), z: wave(5, 12), yaw: wave(4, 110), pitch: wave(3.3, 25),
                roll: wave(6, -15) }) });
        };
        await sleep(5000);
        for (const [width, height] of [[1600, 1000], [1024, 768]]) {
            await tab.page.setViewportSize({ width, height });
            await sleep(500);
            const place = await tab.page.evaluate(() => {
                const rect = (e) => e.getBoundingClientRect();
                const pictures = [...document.querySelectorAll(".logos-container > img")].map(rect);
                const view = rect(document.getElementById("pose-view"));
                return { top: view.top, left: view.left, right: view.right,
                    picturesBottom: Math.max(...pictures.map((r) => r.bottom)),
                    picturesLeft: pictures[0].left, picturesRight: pictures[2].right };
            });
            assert.ok(place.top >= place.picturesBottom, `${width}: under the pictures`);
            assert.ok(place.left >= place.picturesLeft && place.right <= place.picturesRight, `${width}: within`);
            await screenshot(tab.page, `11-pose-view-${width}`);
        }
        await tab.page.setViewportSize({ width: 1600, height: 1000 });
    });
});

describe("the pose view comes and goes with the bridge", () => {
    let program;
    let root;
    let receiver;

    after(async () => {
        receiver?.close();
        if (root) await killUnder(root).catch(() => {});
        await program?.close();
    });

    // Where every button that can be seen, the message box and the two
    // program pictures stand: their top left corners. The bridge button's
    // label and the arrow's picture change with the bridge, and so their
    // sizes; the buttons inside the closed settings view are laid out as
    // their values come in, but not shown.
    function layout(page) {
        return page.evaluate(() => {
            const elements = [...document.querySelectorAll(
                "button, #messageContainer, #statusImageTrackir, #statusImageOpentrack")]
                .filter((e) => e.checkVisibility());
            return elements.map((e) => {
                const r = e.getBoundingClientRect();
                return [e.id || e.getAttribute("onclick"), r.left + scrollX, r.top + scrollY];
            });
        });
    }

    test("shown from the start's reply to the stop's, emptied after it, and nothing else moves", async () => {
        program = new Posebridge({ name: "pose-view-bridge" });
        root = path.join(program.tmp, "programs");
        const standIns = makeStandIns(root);
        receiver = await new PoseReceiver().open();
        program.writeConfig(configFor(standIns, receiver.port));
        await program.start();
        spawn(standIns.trackirExe, [], { stdio: "ignore", detached: true }).unref();
        await until(() => processesUnder(root).some((p) => p.comm === "TrackIR5.exe"), { what: "TrackIR5.exe" });

        const tab = await openPage(chromium);
        const pose = new ScriptedPose();
        pose.set({ x: 1.5, y: -2.5, z: 3.5, yaw: 20.25, pitch: -10.75, roll: 5.5 });
        await pose.install(tab.page);
        // The health line under the bridge button comes and goes with the
        // bridge too, and moves what lies below it; without the program's
        // health readings only the pose view changes.
        await tab.page.route("**/bridge-status", (route) => route.abort("failed"));
        await tab.page.goto(PAGE);
        await until(async () => JSON.stringify(setupState(await pageState(tab.page))) === JSON.stringify(SETUP.ready),
            { what: "Ready" });
        const view = () => tab.page.evaluate(readView);
        const stopped = await layout(tab.page);
        for (const key of ["toggleApp2()", "launchOpenTrack()", "exitApplication()", "statusImageOpentrack"]) {
            assert.ok(stopped.some((e) => e[0] === key), `${key} measured`);
        }
        assert.deepEqual([(await view()).shown, (await view()).numbers.join("")], [false, ""]);

        await tab.page.getByRole("button", { name: "Launch PBR" }).click();
        await until(async () => (await pageState(tab.page)).bridgeLabel === "Stop PBR", { what: "Stop PBR" });
        await until(async () => (await view()).numbers[3] === "+20.3\u00b0", { what: "the yaw number" });
        assert.equal((await view()).shown, true);
        const running = await layout(tab.page);
        assert.deepEqual(running, stopped, "moved when it showed");

        await tab.page.getByRole("button", { name: "Stop PBR" }).click();
        await until(async () => (await pageState(tab.page)).bridgeLabel === "Launch PBR", { what: "Launch PBR" });
        const emptied = await view();
        assert.equal(emptied.shown, false);
        assert.deepEqual(emptied.numbers, Array(6).fill(""));
        assert.ok(emptied.rows.every((r) => r.track === 0 && r.trace === null), "the canvas is blank");
        assert.deepEqual(await layout(tab.page), stopped, "moved when it went");

        // A reading under way at the stop may still come back; none follows.
        await sleep(300);
        const reads = tab.requestsTo("/pose").length;
        await sleep(1500);
        assert.equal(tab.requestsTo("/pose").length, reads, "still reading after the stop");
        await tab.close();
    });
});
