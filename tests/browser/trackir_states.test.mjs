// What the health line says of TrackIR's own state: mouse emulation, no new
// frame (its seconds counting on between the page's readings), and a run
// that waits for TrackIR to answer again. /bridge-status is answered by the
// test, so that each state can be put in; the rest is the real program.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { COLORS, PAGE, Posebridge, launchChromium, openPage, pageState, screenshot, until } from "./lib/harness.mjs";

const STALLED = /^TrackIR sends no new poses for (\d+) s: paused \(its pause key\), or the clip is out of the camera's view$/;

function status(fields) {
    return {
        running: true, destination: "localhost:4242", posesPerSecond: 165, trackirFramesPerSecond: 0,
        receiver: "listening", trackir: "fresh", sender: "running", senderError: null, startError: null,
        trackirStatus: 0, frameAgeMs: 8, reconnectReason: null, trackirError: null, ...fields,
    };
}

describe("the health line on TrackIR's state", () => {
    let chromium;
    let program;
    let tab;
    let reply = status({});
    let readings = 0;

    before(async () => {
        chromium = await launchChromium();
        program = await new Posebridge({ name: "trackir-states", keepAlive: true }).start();
        tab = await openPage(chromium);
        await tab.page.route("**/bridge-status", (route) => {
            readings += 1;
            return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(reply) })
                .catch(() => {}); // the page may have gone
        });
        await tab.page.goto(PAGE);
    });

    after(async () => {
        await tab?.close();
        await chromium?.close();
        await program?.close();
    });

    const line = async () => {
        const s = await pageState(tab.page);
        return s.healthShown ? { text: s.health, color: s.healthColor } : null;
    };

    async function shows(matches, what) {
        await until(async () => {
            const shown = await line();
            return shown !== null && matches(shown.text);
        }, { what }).catch(async (error) => {
            throw new Error(`${error.message}; the line reads ${JSON.stringify(await line())}`);
        });
        return line();
    }

    test("each state has its text and its colour", async () => {
        // [the reading, the line's text, its colour]
        const cases = [
            [{ trackir: "mouse-emulation", trackirStatus: 1 },
                "TrackIR is in mouse emulation: it moves the cursor and sends no head pose", COLORS.brown],
            [{ trackir: "reconnecting", frameAgeMs: 4000, reconnectReason: "error",
                trackirError: { code: 1, name: "NP_ERR_DEVICE_NOT_PRESENT" } },
                "TrackIR stopped answering (error 1: NP_ERR_DEVICE_NOT_PRESENT): Posebridge reconnects when TrackIR is back",
                COLORS.red],
            [{ trackir: "reconnecting", frameAgeMs: 4000, reconnectReason: "not-running" },
                "TrackIR 5 is not running: Posebridge reconnects when it starts", COLORS.red],
            // A frame renewed at its usual rate reads as a count.
            [{ trackir: "fresh", trackirFramesPerSecond: 120 },
                "165 poses/s (TrackIR: 120 new) \u2192 localhost:4242", COLORS.darkgreen],
        ];
        for (const [fields, text, color] of cases) {
            reply = status(fields);
            const shown = await shows((t) => t === text, text);
            assert.equal(shown.color, color, text);
            if (fields.trackir !== "fresh") await screenshot(tab.page, `trackir-${fields.reconnectReason ?? fields.trackir}`);
        }
    });

    test("counts the seconds without a new frame between two readings", async () => {
        reply = status({ trackir: "stalled", frameAgeMs: 1500 });
        await shows((t) => STALLED.test(t), "stalled");
        // The page reads every 2 s and each reading says 1.5 s: the count
        // still passes 3 s on the page's own clock, one second at a time.
        const seen = [];
        const readingsBefore = readings;
        await until(async () => {
            const shown = await line();
            const n = Number(shown.text.match(STALLED)?.[1]);
            if (seen.at(-1) !== n) seen.push(n);
            assert.equal(shown.color, COLORS.brown);
            // Past a reading that said 1.5 s again.
            return n >= 3 && readings > readingsBefore;
        }, { what: "3 s without a frame after a new reading" });
        for (let i = 1; i < seen.length; i += 1) {
            // Each new reading may set it back to its own age; between two, it only counts up.
            assert.ok(seen[i] > seen[i - 1] || seen[i] === 1, `the count went ${seen.join(", ")}`);
        }
        // A renewed frame ends the count.
        reply = status({ trackirFramesPerSecond: 118 });
        await shows((t) => t === "165 poses/s (TrackIR: 118 new) \u2192 localhost:4242", "fresh again");
    });
});
