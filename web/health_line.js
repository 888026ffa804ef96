// The one line under the bridge button on what becomes of the poses while
// the bridge runs. It alone writes the line. The bridge's reading and what
// other readings found (how many opentracks run) are facts handed to it;
// the tables below turn them into the line, so a new kind of news is a row.

import { copiesWarning } from "./opentrack_copies.js";

// The line's states, worst first: the first that holds gives the line its
// text and its tone, and hides the ones below it.
const STATES = [
    {
        tone: "fault",
        holds: (facts) => facts.sender === "ended",
        text: (facts) => {
            const reason = String(facts.senderError || "unknown error").replace(/\.$/, "");
            return `Forwarding stopped: ${reason}. Press Stop PBR, then Launch PBR.`;
        },
    },
    {
        tone: "fault",
        holds: (facts) => facts.trackir === "reconnecting",
        text: (facts) => {
            if (facts.reconnectReason === "not-running") {
                return "TrackIR 5 is not running: Posebridge reconnects when it starts";
            }
            const error = facts.trackirError || { code: "?", name: "unknown code" };
            return `TrackIR stopped answering (error ${error.code}: ${error.name}): ` +
                "Posebridge reconnects when TrackIR is back";
        },
    },
    {
        tone: "warning",
        holds: (facts) => facts.receiver === "not-listening",
        text: (facts) => {
            const destination = facts.destination;
            const port = destination.slice(destination.lastIndexOf(":") + 1);
            return `Nothing listens at ${destination}: in opentrack choose the input \u201cUDP over network\u201d, ` +
                `port ${port}, and press Start.`;
        },
    },
    {
        tone: "warning",
        holds: (facts) => facts.trackir === "mouse-emulation",
        text: () => "TrackIR is in mouse emulation: it moves the cursor and sends no head pose",
    },
    {
        tone: "warning",
        holds: (facts) => facts.trackir === "stalled",
        // The reading is up to 2 s old: the frame has aged since by the
        // time that passed on this page's clock.
        text: (facts) => {
            const ageMs = (Number(facts.frameAgeMs) || 0) + (performance.now() - facts.readAt);
            return `TrackIR sends no new poses for ${Math.floor(ageMs / 1000)} s: paused (its pause key), ` +
                "or the clip is out of the camera's view";
        },
        // Its count of seconds goes on between two readings.
        ticks: true,
    },
    {
        tone: "ok",
        holds: () => true,
        // Of the poses sent, how many TrackIR had renewed: its camera makes
        // about 120 a second, and the rest repeat the last one.
        text: (facts) => {
            const trackir = facts.trackir === "fresh" ? ` (TrackIR: ${facts.trackirFramesPerSecond} new)` : "";
            return `${facts.posesPerSecond} poses/s${trackir} \u2192 ${facts.destination}`;
        },
    },
];

// Who listens at the run's destination, as the diagnosis last read it: a
// reading of another destination (a host or port saved during the run)
// says nothing of this run.
function listenersWarning(facts, kind) {
    const listeners = facts.listeners;
    return listeners != null && listeners.warning === kind && listeners.destination === facts.destination;
}

// Warnings that hold whatever the state, each joined to the end of the
// line in a part of its own, in the warning's brown. Two opentracks on the
// port are one cause: the listeners' text, which names the programs that
// share it, stands for the copies warning then.
const WARNINGS = [
    { holds: (facts) => listenersWarning(facts, "shared"), text: (facts) => facts.listeners.text },
    { holds: (facts) => listenersWarning(facts, "foreign"), text: (facts) => facts.listeners.text },
    {
        holds: (facts) => facts.opentrackCopies >= 2 && !listenersWarning(facts, "shared"),
        text: (facts) => copiesWarning(facts.opentrackCopies),
    },
];

let reading = null; // the bridge's last reading while it runs, else null
let given = { opentrackCopies: 0, listeners: null };
let tick = null; // renders a line whose text counts seconds, while it shows

function line() {
    return document.getElementById("bridge-health");
}

function render() {
    const element = line();
    if (reading === null) {
        element.style.display = "none";
        stopTicking();
        return;
    }
    const facts = { ...reading, ...given };
    const state = STATES.find((row) => row.holds(facts));
    if (!state.ticks) {
        stopTicking();
    } else if (tick === null) {
        // Half a second, so that a whole second is never skipped when a
        // timer fires late.
        tick = setInterval(render, 500);
    }
    element.textContent = state.text(facts);
    element.className = "bridge-health " + state.tone;
    for (const warning of WARNINGS.filter((row) => row.holds(facts))) {
        const part = document.createElement("span");
        part.className = "health-warning";
        // A dash, so that the line's last figure doesn't run into the next.
        part.textContent = " \u2014 " + warning.text(facts);
        element.append(part);
    }
    element.style.display = "block";
}

function stopTicking() {
    clearInterval(tick);
    tick = null;
}

// `status` is a reading of /bridge-status while the bridge runs.
export function showBridgeHealth(status) {
    reading = { ...status, readAt: performance.now() };
    render();
}

// The bridge is stopped: the line takes no room.
export function hideBridgeHealth() {
    reading = null;
    render();
}

// What other readings found; `facts` holds only the ones that changed.
export function noteHealthFacts(facts) {
    given = { ...given, ...facts };
    render();
}
