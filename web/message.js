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

export function showMessage(text, tone) {
    const container = document.getElementById("messageContainer");
    container.textContent = text;
    container.style.display = "block";
    container.className = TONES[tone] ?? "";
}

export function showError(text) {
    showMessage(text, "fault");
}

export function clearMessage() {
    showMessage("", "success");
}

export function errorText(error) {
    return error && error.message ? error.message : String(error);
}
