// The page's one message line under the buttons, shared by the page script
// and the settings view so that both speak in the same place and manner.

export function showMessage(text, color) {
    const container = document.getElementById("messageContainer");
    container.textContent = text;
    container.style.display = "block";
    container.style.color = color;
}

export function errorText(error) {
    return error && error.message ? error.message : String(error);
}
