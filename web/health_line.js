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
        holds: (facts) => facts.trackir === "stalled",
        text: () => "TrackIR sends no new poses: is tracking paused, or the clip out of the camera's view?",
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

function line() {
    return document.getElementById("bridge-health");
}

function render() {
    const element = line();
    if (reading === null) {
        element.style.display = "none";
        return;
    }
    const facts = { ...reading, ...given };
    const state = STATES.find((row) => row.holds(facts));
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

// `status` is a reading of /bridge-status while the bridge runs.
export function showBridgeHealth(status) {
    reading = status;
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
