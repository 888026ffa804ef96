// opentrack's UDP input shares its port, so a second copy (often one left
// in the tray) starts without an error, and the system then hands the poses
// to one of the copies only: the one on screen may never see them. The page
// says so under the opentrack picture and at the end of the health line.

let copies = 0;

function warningText() {
    return copies >= 2
        ? `${copies} copies of opentrack are running: poses reach only one of them. ` +
            "Close the others (look in the tray too)."
        : "";
}

// Ends `line` with the warning while there is one. Its text is whatever the
// health reading made of it, so the warning goes in a part of its own that
// is replaced, never the line's text.
export function appendCopiesWarning(line) {
    line.querySelector(".copies-warning")?.remove();
    const text = warningText();
    if (text) {
        const part = document.createElement("span");
        part.className = "copies-warning";
        // A dash, so that the line's last figure doesn't run into the count.
        part.textContent = " \u2014 " + text;
        line.append(part);
    }
}

// `count` is /check-processes' openTrackCount; a program that does not send
// it says nothing about copies.
export function showOpentrackCopies(count) {
    copies = Number.isInteger(count) ? count : 0;
    const note = document.getElementById("opentrack-copies");
    note.textContent = warningText();
    note.hidden = copies < 2;
    appendCopiesWarning(document.getElementById("bridge-health"));
}
