// "Start everything": one press for what the three steps below it do one
// by one, TrackIR 5, the bridge and opentrack. The program runs the
// sequence itself (a press, or autostart when it starts), and every tab
// reads where it is, so that each shows the step and the button held while
// it runs, whichever tab pressed it or none.

import { setBusy, setInFlight } from "./buttons.js";
import { launchFailureText } from "./launch_failure.js";
import { startFailureText } from "./bridge_view.js";

const ROUTE = "/start-everything";
// Fast enough that the line follows each step, which may take a second or
// a minute; otherwise the page only looks for a sequence started elsewhere
// (another tab, autostart).
const RUNNING_POLL_MS = 1000;
const IDLE_POLL_MS = 5000;

// How a failure of each step reads: as that step's own button tells it.
const FAILURE_TEXTS = {
    trackir: (text) => launchFailureText("TrackIR 5", "TrackIR5.exe", text),
    bridge: (text) => startFailureText(500, text),
    opentrack: (text) => launchFailureText("opentrack", "opentrack.exe", text),
};

let running = false;
let pressPending = false;
let pollTimer = null;
let shownStep = null; // the step of the last reading, to tell a new one
const progressListeners = [];

function button() {
    return document.getElementById("start-everything-button");
}

function line() {
    return document.getElementById("start-everything-state");
}

// `listener` runs whenever a reading finds the sequence on a new step, or
// ended: the programs or the bridge may have changed.
export function watchStartEverything(listener) {
    progressListeners.push(listener);
}

function showLine(text, tone) {
    const element = line();
    element.textContent = text;
    element.className = "start-everything-state " + tone;
    element.style.display = text ? "block" : "none";
}

function showState(state) {
    running = state.running === true;
    setBusy(button(), running);
    const step = running ? state.step : `${state.step} ended`;
    if (step !== shownStep) {
        const first = shownStep === null;
        shownStep = step;
        if (!first) progressListeners.forEach((listener) => listener());
    }
    if (typeof state.failure === "string" && FAILURE_TEXTS[state.step]) {
        showLine(FAILURE_TEXTS[state.step](state.failure), "fault");
    } else if (typeof state.text === "string") {
        showLine(state.text, state.step === "done" ? "done" : "working");
    } else {
        showLine("", "working");
    }
}

// Asks only while the page can be seen: a hidden page shows nothing, and
// reads the state at once when it comes back into view.
function schedule(delay) {
    clearTimeout(pollTimer);
    pollTimer = null;
    if (document.visibilityState === "visible") {
        pollTimer = setTimeout(readStartEverything, delay ?? (running ? RUNNING_POLL_MS : IDLE_POLL_MS));
    }
}

export async function readStartEverything() {
    try {
        const response = await fetch(ROUTE);
        if (response.ok) showState(await response.json());
    } catch (error) {
        console.error("Error reading Start everything:", error);
    }
    schedule();
}

// A press while a sequence runs, from this tab or another, does nothing:
// the button is held meanwhile, and the program starts no second one.
export async function startEverything() {
    if (pressPending || running) return;
    pressPending = true;
    setInFlight(button(), true);
    try {
        const response = await fetch(ROUTE, { method: "POST" });
        if (response.ok) {
            showState(await response.json());
        } else if (response.status === 503) {
            showLine("Posebridge is busy, try again", "fault");
        } else {
            showLine(`Start everything failed: status ${response.status}`, "fault");
        }
    } catch (error) {
        showLine("Posebridge did not answer", "fault");
    } finally {
        pressPending = false;
        setInFlight(button(), false);
    }
    schedule();
}

document.addEventListener("visibilitychange", () => schedule(0));
