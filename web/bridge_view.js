// The bridge view: the bridge button, the arrow between the two program
// pictures and the readings of the bridge's state that keep them true. The
// page's belief about the bridge comes from its own successful requests and
// from what the program reports whenever the page asks, so a run started or
// stopped in another tab shows here too.

import { clearMessage, showError } from "./message.js";
import { setInFlight } from "./buttons.js";
import { hideBridgeHealth, showBridgeHealth } from "./health_line.js";
import { hidePoseView, showPoseView } from "./pose_view.js";
import { noteBridgeRunning } from "./settings.js";

// Filled in when the page is compiled into the program, so the page and the
// server always agree on the bridge routes.
const ROUTE_SUFFIX = "@ROUTE_SUFFIX@";
const BRIDGE_START_ROUTE = "/run-application-" + ROUTE_SUFFIX;
const BRIDGE_STOP_ROUTE = "/stop-application-" + ROUTE_SUFFIX;

const BRIDGE_HEALTH_INTERVAL_MS = 2000;
// While the page believes the bridge stopped it still asks, so that a run
// started from another tab, or by a start that a reload cut off, shows
// within 10 s even when a timer slips or a reply is slow.
const BRIDGE_STATE_INTERVAL_MS = 5000;
// The program counts poses over whole seconds, so the first reading after a
// start waits for one to pass.
const FIRST_HEALTH_DELAY_MS = 1500;
// What a failed start's message is about.
const START_FAILURE = "start";

// What the page believes about the bridge: its own successful requests, and
// what the program reports whenever the page asks.
let isApp2Running = false;
let bridgeStateTimer = null;
// Counts the page's bridge requests, so that a reading taken before one of
// them can't undo what its reply did.
let bridgeRequests = 0;
let bridgeRequestPending = false;

function bridgeButton() {
    return document.querySelector("#app2-section .start-stop-button");
}

function showBridgeRunning(running) {
    const button = bridgeButton();
    button.textContent = running ? "Stop PBR" : "Launch PBR";
    button.classList.toggle("stop", running);
    button.classList.toggle("launch", !running);
    document.getElementById("statusImageArrow").src = running ? "arrow.png" : "stop.png";
    isApp2Running = running;
    noteBridgeRunning(running);
    if (running) {
        // Whichever tab started it, a start that failed no longer matters.
        clearMessage(START_FAILURE);
        showPoseView();
    } else {
        hideBridgeHealth();
        hidePoseView();
    }
}

function showBridgeState(status) {
    if (status.running !== isApp2Running) {
        showBridgeRunning(status.running === true);
    }
    if (!isApp2Running) {
        return;
    }
    showBridgeHealth(status);
    if (status.sender === "ended") {
        document.getElementById("statusImageArrow").src = "stop.png";
    }
}

// Asks only while the page can be seen: a hidden page's reader sees
// nothing, and its keep-alive worker is left in peace. The health line
// wants a fresh count while a run is up; otherwise the page only watches
// for a run started or stopped elsewhere.
function scheduleBridgeRead(delay) {
    clearTimeout(bridgeStateTimer);
    bridgeStateTimer = null;
    if (document.visibilityState === "visible") {
        bridgeStateTimer = setTimeout(readBridgeState,
            delay ?? (isApp2Running ? BRIDGE_HEALTH_INTERVAL_MS : BRIDGE_STATE_INTERVAL_MS));
    }
}

export async function readBridgeState() {
    const requestsBefore = bridgeRequests;
    try {
        const response = await fetch("/bridge-status");
        if (response.ok) {
            const status = await response.json();
            if (requestsBefore === bridgeRequests) {
                showBridgeState(status);
            }
        }
    } catch (error) {
        console.error("Error reading the bridge's health:", error);
    }
    scheduleBridgeRead();
}

// What the page says of a start that failed, from the start route's status
// and its reply's text: the same words whether the start came from Launch
// PBR or from "Start everything". Only the start route's own refusal is a
// 500 with its reason; a 503 comes from the server itself, which has taken
// as many connections as it serves at once and never asked the bridge.
export function startFailureText(status, text) {
    const reason = status === 500 ? text.trim() : "";
    if (reason) {
        return `Start refused: ${reason.replace(/\.$/, "")}. Fix it, then press Launch PBR again.`;
    }
    if (status === 503) {
        return "Posebridge is busy, try again";
    }
    return `Start failed: status ${status}`;
}

async function showStartFailure(response) {
    const text = response.status === 500 ? await response.text().catch(() => "") : "";
    showError(startFailureText(response.status, text), START_FAILURE);
}

// One bridge request at a time: a second press while a start is under way
// would start again, and that start would replace the first one's run with
// a gap in the poses. A start that fails says so, and how; a stop that
// fails leaves the page to the reading that follows every request.
export async function toggleApp2() {
    if (bridgeRequestPending) return;
    const starting = !isApp2Running;
    bridgeRequestPending = true;
    setInFlight(bridgeButton(), true);
    bridgeRequests++;
    let nextRead = 0;
    try {
        const response = await fetch(starting ? BRIDGE_START_ROUTE : BRIDGE_STOP_ROUTE, { method: "POST" });
        if (response.ok) {
            bridgeRequests++;
            showBridgeRunning(starting);
            if (starting) nextRead = FIRST_HEALTH_DELAY_MS;
        } else if (starting) {
            await showStartFailure(response);
        }
    } catch (error) {
        // The connection broke before a reply: the program may have ended,
        // or faulted on this request (its console says why).
        if (starting) showError("Posebridge did not answer", START_FAILURE);
    } finally {
        bridgeRequestPending = false;
        setInFlight(bridgeButton(), false);
    }
    // Whatever came of it, the program says what runs now.
    scheduleBridgeRead(nextRead);
}

document.addEventListener("visibilitychange", () => scheduleBridgeRead(0));
