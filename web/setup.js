// The set-up sections: creating config.cfg, choosing TrackIR and opentrack
// in the program's file dialog, and "Launch Trackir 5" once nothing is left
// to choose (Ready). The settings view follows Ready through watchReady and
// chooses its programs again through selectFile.

import { errorText, showError, showMessage } from "./message.js";

const readyListeners = [];
const configListeners = [];

// `listener` gets true when the page reaches Ready, and false when it
// leaves it (a check that finds no config.cfg, a new config.cfg).
export function watchReady(listener) {
    readyListeners.push(listener);
}

function tellReady(ready) {
    for (const listener of readyListeners) listener(ready);
}

// `listener` gets "found" when the check finds config.cfg, "missing" when
// it finds none, and "created" when "Create config.cfg" has made it.
export function watchConfigFile(listener) {
    configListeners.push(listener);
}

function tellConfigFile(state) {
    for (const listener of configListeners) listener(state);
}

function section(id) {
    return document.getElementById(id);
}

function isHidden(id) {
    return section(id).style.display === "none";
}

function show(id) {
    section(id).style.display = "block";
}

function hide(id) {
    section(id).style.display = "none";
}

// "Launch Trackir 5" belongs after the set-up, so it waits until neither
// file still has to be chosen.
function showGameUpdateSection() {
    if (isHidden("trackir-select-section") && isHidden("opentrack-select-section")) {
        show("trackir-section");
        tellReady(true);
    }
}

function hideGameUpdateSection() {
    hide("trackir-section");
    tellReady(false);
}

export async function checkConfigFileExists() {
    try {
        const response = await fetch("/check-config-exists");
        if (response.ok) {
            hide("config-section");
            showGameUpdateSection();
        } else {
            show("config-section");
            hideGameUpdateSection();
        }
        tellConfigFile(response.ok ? "found" : "missing");
    } catch (error) {
        console.error("Error checking config file:", error);
    }
}

export async function createConfig() {
    try {
        const response = await fetch("/create-config", { method: "POST" });
        if (response.ok) {
            showMessage("Config file created successfully.", "success");
            hide("config-section");
            show("trackir-select-section");
            show("opentrack-select-section");
            hideGameUpdateSection();
            tellConfigFile("created");
        } else {
            showError("Error creating config file.");
        }
    } catch (error) {
        showError("Network error, please try again: " + errorText(error));
    }
}

// The server answers only once its file dialog has been closed, so this
// request may stay open for as long as the user takes to choose.
export async function selectFile(type) {
    // The dialog belongs to the program, not to this page, and may open on
    // another monitor or behind this window.
    showMessage("Choose the file in the dialog window", "hint");
    try {
        const response = await fetch("/select-file?type=" + encodeURIComponent(type));
        const text = await response.text();
        if (text.includes("Selected file:")) {
            showMessage(text, "done");
            hide(type + "-select-section");
            showGameUpdateSection();
        } else {
            showError(text);
        }
    } catch (error) {
        showError("Failed to select " + type + " file: " + errorText(error));
    }
}

// Both wait for "Create config.cfg"; the markup hides them already.
export function hideFileSelections() {
    hide("trackir-select-section");
    hide("opentrack-select-section");
}
