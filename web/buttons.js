// Whether each of the page's buttons takes a press. Several things may keep
// a button from it at once, each in its own time: its own request under way
// (in flight), the same work under way from another tab or a launch that
// outlasted its request (busy), and Posebridge gone, which holds every
// button. Each of them lets go of only its own hold, so that a button comes
// back when the last one goes and never while another still holds.

const IN_FLIGHT = "in-flight";
const BUSY = "busy";

const holds = new Map(); // button → its reasons; Posebridge gone holds them all
let programGone = false;

function apply(button) {
    const reasons = holds.get(button);
    const working = reasons !== undefined && reasons.size > 0;
    button.disabled = programGone || working;
    // Says "wait" rather than "no" to the pointer and to screen readers.
    if (working) button.setAttribute("aria-busy", "true");
    else button.removeAttribute("aria-busy");
}

function hold(button, reason, held) {
    let reasons = holds.get(button);
    if (!reasons) {
        reasons = new Set();
        holds.set(button, reasons);
    }
    if (held) reasons.add(reason);
    else reasons.delete(reason);
    apply(button);
}

// The button's own request is under way.
export function setInFlight(button, inFlight) {
    hold(button, IN_FLIGHT, inFlight);
}

// What the button starts is under way, though not through a request of
// this page's own.
export function setBusy(button, busy) {
    hold(button, BUSY, busy);
}

// Posebridge is gone: no button does anything until it is back.
export function setProgramGone(gone) {
    programGone = gone;
    for (const button of document.querySelectorAll("button")) apply(button);
}
