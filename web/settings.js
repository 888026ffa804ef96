// The settings view: what config.cfg holds, shown once the set-up is done,
// with a way to change each value. The programs are chosen again through
// the page's own file selection; host and port are written only when the
// player presses "Save", never as they type; a switch is written as soon
// as it is clicked.

import { errorText, showError, showMessage } from "./message.js";
import { selectFile, watchReady } from "./setup.js";

function element(id) {
    return document.getElementById(id);
}

// The check boxes, each named by its config.cfg key and its field of the
// settings' JSON.
function switches() {
    return document.querySelectorAll("#settings-form input[data-setting]");
}

function showSwitches(settings) {
    for (const box of switches()) {
        box.checked = settings[box.dataset.field] === true;
    }
}

// A host or port the player has typed in and not yet saved stays as typed:
// a reading of the file (the section opened, a program chosen again) may
// answer after the typing began, and a refused save leaves the refused text
// for the player to mend.
const TEXT_FIELDS = [["settings-host", "host"], ["settings-port", "port"]];

// `saved`, after a save that succeeded, holds the texts that were posted: a
// field that still holds its posted text is the file's again, one typed in
// while the save was under way is not.
function showValues(settings, saved = null) {
    showSwitches(settings);
    element("settings-trackir").textContent = settings.trackirPath;
    element("settings-opentrack").textContent = settings.opentrackPath;
    for (const [id, key] of TEXT_FIELDS) {
        const field = element(id);
        if (saved && field.value === saved[key]) delete field.dataset.typed;
        if (field.dataset.typed === undefined) field.value = settings[key];
    }
    element("settings-file").textContent = settings.configFile;
}

// The values as the file holds them now; the program reads the file anew
// for every request, so this is what the next Launch PBR will use.
async function readSettings() {
    try {
        const response = await fetch("/settings", { cache: "no-store" });
        if (response.ok) {
            showValues(await response.json());
        }
    } catch (error) {
        console.error("Error reading the settings:", error);
    }
}

// The page's own selection, with its texts and colours; the view then shows
// what the file holds rather than what the reply says.
async function changeProgram(type) {
    await selectFile(type);
    await readSettings();
}

// Posts the form; gives the new settings, or null once the failure is on
// the page.
async function postSettings(form) {
    try {
        const response = await fetch("/settings", { method: "POST", body: form });
        if (response.ok) {
            const settings = await response.json();
            showMessage("Settings saved.", "done");
            return settings;
        }
        const text = (await response.text()).trim();
        showError(text || `Could not save the settings (status ${response.status}).`);
    } catch (error) {
        showError("Could not save the settings: " + errorText(error));
    }
    return null;
}

async function saveSettings(event) {
    event.preventDefault();
    const posted = { host: element("settings-host").value, port: element("settings-port").value };
    const settings = await postSettings(new URLSearchParams(posted));
    if (settings) {
        showValues(settings, posted);
    }
}

// Only the switch goes: a host or port being typed is the player's to save.
// A save that fails puts the box back as the file still holds it.
async function saveSwitch(box) {
    const wanted = box.checked;
    box.disabled = true;
    const settings = await postSettings(new URLSearchParams({ [box.dataset.setting]: wanted ? "1" : "0" }));
    box.disabled = false;
    if (settings) {
        showSwitches(settings);
    } else {
        box.checked = !wanted;
    }
}

// Shown once the page reaches Ready; reading the values at once means an
// opened section never shows a stale or empty list.
function showSettings() {
    const section = element("settings-section");
    if (section.style.display === "none") {
        section.style.display = "block";
        readSettings();
    }
}

// Hidden when the page leaves Ready: a program started anew without
// config.cfg has no values to show, and the old ones would be taken for its
// own. Closed too, so that it comes back as it was at load.
function hideSettings() {
    const section = element("settings-section");
    section.style.display = "none";
    section.open = false;
    for (const [id] of TEXT_FIELDS) delete element(id).dataset.typed;
}

// A running bridge keeps the host and port it started with.
export function noteBridgeRunning(running) {
    element("settings-bridge-note").style.display = running ? "block" : "none";
}

watchReady((ready) => (ready ? showSettings() : hideSettings()));
element("settings-section").addEventListener("toggle", (event) => {
    if (event.target.open) readSettings();
});
element("settings-form").addEventListener("submit", saveSettings);
for (const [id] of TEXT_FIELDS) {
    element(id).addEventListener("input", (event) => { event.target.dataset.typed = ""; });
}
for (const box of switches()) {
    box.addEventListener("change", () => saveSwitch(box));
}
element("settings-change-trackir").addEventListener("click", () => changeProgram("trackir"));
element("settings-change-opentrack").addEventListener("click", () => changeProgram("opentrack"));
