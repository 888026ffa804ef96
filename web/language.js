// The page's instructions in Russian, as the page has always read, or in
// English, as the player chooses with "Русский | English" at the top.
// Button labels and messages are English in both.
//
// The markup keeps the Russian texts; each is one entry of INSTRUCTIONS,
// found again by its Russian text, so a new instruction joins with one
// entry. An instruction without one stays Russian in English mode, which
// the page's tests and the documents' test both catch.
//
// The choice lives in config.cfg (`language`), so that every browser and
// every start shows the same. Before the file exists the page keeps it in
// the browser's storage, and writes it once "Create config.cfg" has made
// the file.

import { errorText, showError } from "./message.js";
import { watchConfigFile } from "./setup.js";

// [Russian, English], each one literal. The English texts are the ones
// that README.txt gives for the page's instructions, word for word.
const INSTRUCTIONS = [
    ["Пути конфигурации к TrackIR и OpenTrack будут прописаны в файле:",
        "The paths to TrackIR and OpenTrack will be written into the file:"],
    ["Выберите TrackIR.exe и Opentrack.exe, нажав на кнопку",
        "Choose TrackIR.exe and Opentrack.exe by pressing the button"],
    ["Укажите путь к TrackIR5.exe (путь по умолчанию: C:\\Program Files (x86)\\NaturalPoint\\TrackIR5):",
        "Give the path to TrackIR5.exe (default path: C:\\Program Files (x86)\\NaturalPoint\\TrackIR5)"],
    ["Укажите путь к Opentrack (путь по умолчанию: C:\\Program Files (x86)\\Opentrack\\opentrack.exe):",
        "Give the path to Opentrack (default path: C:\\Program Files (x86)\\Opentrack\\opentrack.exe)"],
    ["Запустите программу Trackir 5 и в ней нажмите на \"Game Updates\":",
        "Start the Trackir 5 program and press \"Game Updates\" in it"],
    ["Запустите программу Posebridge (PBR)",
        "Start Posebridge (PBR), that is, start sending poses"],
    ["Запустите программу Opentrack и нажмите кнопку Start",
        "Start Opentrack and press its Start button"],
    ["Смотрите прямо на экран, когда нажимаете Start в opentrack: это положение головы opentrack примет за центр.",
        "Look straight at the screen when you press Start in opentrack: opentrack takes this head position as the centre."],
];

const LANGUAGES = ["ru", "en"];
// What a page without config.cfg and without a choice of its own reads.
const DEFAULT_LANGUAGE = "ru";
const STORAGE_KEY = "posebridge-language";

const squeeze = (text) => text.replace(/\s+/g, " ").trim();
const BY_RUSSIAN = new Map(INSTRUCTIONS.map(([ru, en]) => [squeeze(ru), { ru, en }]));

// Every instruction on the page: its text node, its texts, and the element
// whose `lang` says which language the node is in.
const shown = [];
let language = DEFAULT_LANGUAGE;
let configExists = false;
// Counts the player's choices, so that a reading of the file taken before
// one can't undo it.
let choices = 0;
// Writes go one after another, so that the file ends with the last choice
// even when two presses come quickly.
let writes = Promise.resolve();

function findInstructions() {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const entry = BY_RUSSIAN.get(squeeze(node.data));
        if (!entry) continue;
        // The markup says "ru" around its Russian texts; an instruction put
        // among English ones gets a `lang` of its own instead.
        const marked = node.parentElement.closest("[lang]");
        shown.push({ node, entry, holder: marked?.lang === "ru" ? marked : node.parentElement });
    }
}

function switchButtons() {
    return document.querySelectorAll("#language-switch [data-language]");
}

// Changes only the instructions' own text nodes, so that whatever else the
// page shows (a message, the health line, the open Settings, the pose view)
// stays as it is.
function apply() {
    document.documentElement.lang = language;
    for (const { node, entry, holder } of shown) {
        const text = entry[language];
        if (squeeze(node.data) !== squeeze(text)) {
            // The markup's line breaks around a text are kept.
            const [, before, after] = node.data.match(/^(\s*)[\s\S]*?(\s*)$/);
            node.data = before + text + after;
        }
        holder.lang = language;
    }
    for (const button of switchButtons()) {
        button.setAttribute("aria-pressed", String(button.dataset.language === language));
    }
}

function remember() {
    try {
        localStorage.setItem(STORAGE_KEY, language);
    } catch {
        // A browser that keeps nothing still shows the choice until a reload.
    }
}

function remembered() {
    try {
        const kept = localStorage.getItem(STORAGE_KEY);
        return LANGUAGES.includes(kept) ? kept : null;
    } catch {
        return null;
    }
}

function show(chosen) {
    language = chosen;
    apply();
    remember();
}

async function write(chosen) {
    try {
        const response = await fetch("/settings", {
            method: "POST",
            body: new URLSearchParams({ language: chosen }),
        });
        if (response.status === 404) {
            // The file went: the choice waits for the next one.
            configExists = false;
        } else if (!response.ok) {
            const text = (await response.text().catch(() => "")).trim();
            showError("Could not save the language: " + (text || `status ${response.status}`));
        }
    } catch (error) {
        showError("Could not save the language: " + errorText(error));
    }
}

function save(chosen) {
    writes = writes.then(() => write(chosen));
    return writes;
}

function choose(chosen) {
    if (chosen === language || !LANGUAGES.includes(chosen)) return;
    choices++;
    show(chosen);
    if (configExists) save(chosen);
}

// The file's choice counts for every browser; a file without one reads as
// Russian.
async function readFileChoice() {
    const choicesBefore = choices;
    try {
        const response = await fetch("/settings", { cache: "no-store" });
        if (!response.ok) return;
        const settings = await response.json();
        if (choicesBefore === choices && LANGUAGES.includes(settings.language)) {
            show(settings.language);
        }
    } catch (error) {
        console.error("Error reading the language:", error);
    }
}

function noteConfigFile(state) {
    configExists = state !== "missing";
    if (state === "found") {
        readFileChoice();
    } else if (state === "created" && language !== DEFAULT_LANGUAGE) {
        // A new file reads as Russian until it holds the choice made before it.
        save(language);
    }
}

findInstructions();
show(remembered() ?? DEFAULT_LANGUAGE);
for (const button of switchButtons()) {
    button.addEventListener("click", () => choose(button.dataset.language));
}
watchConfigFile(noteConfigFile);
