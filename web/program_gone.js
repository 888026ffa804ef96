// The notice that Posebridge has gone: ended from its console, by a fatal
// error, by its watchdog or by a crash. The page outlives the program, and
// without the notice every button would silently do nothing.
//
// Told by the keep-alive pings: one that fails may be a hiccup, two in a row,
// 5 s apart, are not. The pings go on meanwhile, so the first one that gets
// through again brings the page back.

import { setProgramGone } from "./buttons.js";

const PROGRAM_GONE_TEXT =
    "Posebridge is not running. Start posebridge.exe again: this page reconnects by itself.";
const FAILED_PINGS_FOR_GONE = 2;

let failedPings = 0;
let notice = null; // the notice while it shows

function programGone() {
    return notice !== null;
}

function showNotice() {
    notice = document.createElement("div");
    notice.id = "program-gone";
    notice.className = "program-gone";
    notice.setAttribute("role", "alert");
    // Above the page's language: the notice is English whatever it reads.
    notice.lang = "en";
    notice.textContent = PROGRAM_GONE_TEXT;
    document.body.prepend(notice);
    setProgramGone(true);
}

function hideNotice() {
    notice.remove();
    notice = null;
    setProgramGone(false);
}

// Gives the function that each ping's outcome goes to: whether it reached
// the program. `onBack` runs when one does after the notice showed; the
// program may be a new one, which knows nothing of what this page showed.
export function watchPings(onBack) {
    return (reached) => {
        if (!reached) {
            failedPings++;
            if (failedPings >= FAILED_PINGS_FOR_GONE && !programGone()) showNotice();
            return;
        }
        failedPings = 0;
        if (programGone()) {
            hideNotice();
            onBack();
        }
    };
}
