// opentrack's UDP input shares its port, so a second copy (often one left
// in the tray) starts without an error, and the system then hands the poses
// to one of the copies only: the one on screen may never see them. The page
// says so under the opentrack picture, and the health line says it too.

// The warning for `count` opentracks; none for fewer than two.
export function copiesWarning(count) {
    return count >= 2
        ? `${count} copies of opentrack are running: poses reach only one of them. ` +
            "Close the others (look in the tray too)."
        : "";
}

// The note under the opentrack picture, for `count` opentracks.
export function showOpentrackCopies(count) {
    const note = document.getElementById("opentrack-copies");
    note.textContent = copiesWarning(count);
    note.hidden = count < 2;
}
