// The page's one message line under the buttons, shared by the page's
// modules so that all speak in the same place and manner. A message's tone
// names its colour, which the style sheet holds.

// The tones, each a class of the message line; "success" is the line's own
// green.
const TONES = {
    success: "",
    done: "message-done",
    fault: "message-fault",
    notice: "message-notice",
    hint: "message-hint",
};

// What the message shown is about, when it may stop holding: see
// clearMessage.
let shownAbout = null;

// `about`, when given, names what the message is news of, so that it can
// be taken away once that changes.
export function showMessage(text, tone, about = null) {
    const container = document.getElementById("messageContainer");
    container.textContent = text;
    container.style.display = "block";
    container.className = TONES[tone] ?? "";
    shownAbout = about;
}

export function showError(text, about = null) {
    showMessage(text, "fault", about);
}

// Empties the line if it still shows news of `about`; a message shown
// since then is left alone.
export function clearMessage(about) {
    if (shownAbout === about) showMessage("", "success");
}

export function errorText(error) {
    return error && error.message ? error.message : String(error);
}
