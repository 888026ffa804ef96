// The Diagnosis and Games rows: what stands between the poses and the game
// beyond the bridge's own link. Who listens at the configured destination
// (opentrack shares its port, so another program there looks just like it
// to the health line), and which head tracker a game started now will load
// (TrackIR 5's software may point games at itself, past opentrack).
//
// The rows are read from /diagnosis while the page can be seen, at most
// every 2 s: the program asks the system anew for each reading, so a
// hidden page (behind the game) costs it nothing. The listeners' warnings
// go to the health line as facts; it decides where they stand.

import { noteHealthFacts } from "./health_line.js";

const READ_INTERVAL_MS = 2000;

// Every text of the two rows, in one place so that a translation has one
// place to look. `port`, `names` and `path` are filled in as read.
const TEXTS = {
    opentrackListens: (name, port) => `${name} listens at ${port}`,
    sharedPort: (count, port, names) =>
        `${count} programs listen at ${port} (${names}): the poses reach one of them only`,
    foreignListener: (name, port) => `${name} listens at ${port}, not opentrack`,
    unnamedListener: (pid, port) => `${pid} listens at ${port}`,
    nobodyListens: (port) => `Nothing listens at ${port}`,
    otherPC: "On another PC: Posebridge can't see who listens there",
    listenersUnknown: (destination, error) => `Can't tell who listens at ${destination}: ${error}`,

    gamesFromOpentrack: "Games started now get their head tracking from opentrack.",
    gamesFromTrackIR: "Games started now read TrackIR directly and bypass opentrack. " +
        "In opentrack press Stop, then Start, then start the game.",
    gamesFromOther: (path) => `Games started now load their head tracker from ${path}, ` +
        "which is neither opentrack's nor TrackIR's.",
    gamesFindNone: "Games that use TrackIR's protocol find no head tracker: " +
        "start tracking in opentrack, with its freetrack output set to use it",
    // While opentrack doesn't run: only where games would look.
    gamesWillLoadOpentrack: (path) => `Games will load opentrack's folder: ${path}`,
    gamesWillLoadTrackIR: (path) => `Games will load TrackIR's folder: ${path}`,
    gamesWillLoadOther: (path) => `Games will load ${path}`,
    gamesWillLoadNone: (state) => `Games will load no head tracker: the NPClient Location key is ${state}`,
    keyUnreadable: (key, error) => `The ${key} key can't be read: ${error}`,
    // Beside the NPClient key's text.
    freetrackKey: (state) => `FreeTrack key: ${state}`,
    librariesMissing: (names) => `Missing there: ${names}`,
    keyBlank: "blank",
    keyMissing: "missing",
    opentrackFolder: "opentrack's folder",
    trackirFolder: "TrackIR's folder",
};

// opentrack's program as the system names it: the image name that
// /check-processes counts on Windows, where names are the same in any case,
// and its name elsewhere.
const OPENTRACK_NAMES = ["opentrack.exe", "opentrack"];

let latest = null; // the last reading of /diagnosis
let opentrackRunning = false;
let readTimer = null;
let readUnderWay = false;
let lastReadStarted = -Infinity;

function element(id) {
    return document.getElementById(id);
}

// A listener as the player knows it: its program's name, or its PID when
// the system names none.
function listenerName(listener) {
    return typeof listener.name === "string" && listener.name !== "" ? listener.name : String(listener.pid);
}

function isOpentrack(listener) {
    return typeof listener.name === "string" && OPENTRACK_NAMES.includes(listener.name.toLowerCase());
}

// The Diagnosis row: its text, its tone, and `warning` when the health line
// should say it too ("shared" or "foreign").
export function listenersRow(diagnosis) {
    if (diagnosis.thisPC === false) return { text: TEXTS.otherPC, tone: "plain" };
    const { port, listeners } = diagnosis;
    if (!Array.isArray(listeners)) {
        return {
            text: TEXTS.listenersUnknown(diagnosis.destination, diagnosis.listenersError ?? "unknown error"),
            tone: "plain",
        };
    }
    if (listeners.length === 0) return { text: TEXTS.nobodyListens(port), tone: "plain" };
    if (listeners.length >= 2) {
        const names = listeners.map(listenerName).join(", ");
        return { text: TEXTS.sharedPort(listeners.length, port, names), tone: "warning", warning: "shared" };
    }
    const [listener] = listeners;
    if (isOpentrack(listener)) return { text: TEXTS.opentrackListens(listener.name, port), tone: "ok" };
    // A listener that the system doesn't name may be opentrack as well as
    // not: Wine names no owner at all.
    if (typeof listener.name !== "string" || listener.name === "") {
        return { text: TEXTS.unnamedListener(listener.pid, port), tone: "plain" };
    }
    return { text: TEXTS.foreignListener(listener.name, port), tone: "warning", warning: "foreign" };
}

function keyState(key) {
    if (key.owner === "opentrack") return TEXTS.opentrackFolder;
    if (key.owner === "trackir") return TEXTS.trackirFolder;
    if (key.owner === "other") return key.path;
    return key.path === null || key.path === undefined ? TEXTS.keyMissing : TEXTS.keyBlank;
}

function missingLibraries(key) {
    if (!key.files) return [];
    return Object.entries(key.files).filter(([, there]) => there !== true).map(([name]) => name);
}

// The Games row, from the NPClient key (which games that speak TrackIR's
// protocol read) and the FreeTrack key: its text, its tone and the asides
// beside it.
export function gamesRow(games, opentrackIsRunning) {
    const key = games.npclient;
    const asides = [];
    if (key.error) {
        return { text: TEXTS.keyUnreadable("NPClient Location", key.error), tone: "plain", asides };
    }
    const missing = missingLibraries(key);
    if (missing.length > 0) asides.push({ text: TEXTS.librariesMissing(missing.join(", ")), tone: "warning" });
    if (!opentrackIsRunning) {
        const text = key.owner === "opentrack" ? TEXTS.gamesWillLoadOpentrack(key.path)
            : key.owner === "trackir" ? TEXTS.gamesWillLoadTrackIR(key.path)
                : key.owner === "other" ? TEXTS.gamesWillLoadOther(key.path)
                    : TEXTS.gamesWillLoadNone(keyState(key));
        return { text, tone: "plain", asides };
    }
    if (key.owner === "opentrack") return { text: TEXTS.gamesFromOpentrack, tone: "ok", asides };
    if (key.owner === "trackir") return { text: TEXTS.gamesFromTrackIR, tone: "warning", asides };
    if (key.owner === "other") return { text: TEXTS.gamesFromOther(key.path), tone: "warning", asides };
    const freetrack = games.freetrack;
    const freetrackState = freetrack.error ? TEXTS.keyUnreadable("FreetrackClient", freetrack.error)
        : TEXTS.freetrackKey(keyState(freetrack));
    asides.push({ text: freetrackState, tone: "plain" });
    return { text: TEXTS.gamesFindNone, tone: "warning", asides };
}

function showRow(id, row) {
    const value = element(id);
    value.textContent = row.text;
    value.className = "diagnosis-value " + row.tone;
    for (const aside of row.asides ?? []) {
        const part = document.createElement("span");
        part.className = "diagnosis-aside " + aside.tone;
        part.textContent = aside.text;
        value.append(part);
    }
}

function render() {
    if (latest === null) return;
    const gamesShown = latest.games !== null && typeof latest.games === "object";
    element("diagnosis-games-name").hidden = !gamesShown;
    element("diagnosis-games").hidden = !gamesShown;
    if (gamesShown) showRow("diagnosis-games", gamesRow(latest.games, opentrackRunning));
    element("diagnosis-section").classList.remove("unread");
}

function showDiagnosis(diagnosis) {
    latest = diagnosis;
    const row = listenersRow(diagnosis);
    showRow("diagnosis-listeners", row);
    noteHealthFacts({
        listeners: row.warning ? { warning: row.warning, text: row.text, destination: diagnosis.destination } : null,
    });
    render();
}

// A reply that is no reading: its text (config.cfg that can't be read) in
// the Diagnosis row, and no Games row, which would be of another moment.
function showUnread(text) {
    latest = { games: null };
    showRow("diagnosis-listeners", { text, tone: "plain" });
    noteHealthFacts({ listeners: null });
    render();
}

async function readDiagnosis() {
    readTimer = null;
    readUnderWay = true;
    lastReadStarted = performance.now();
    try {
        const response = await fetch("/diagnosis", { cache: "no-store" });
        if (response.ok) {
            showDiagnosis(await response.json());
        } else {
            const text = (await response.text().catch(() => "")).trim();
            showUnread(text || `Diagnosis failed: status ${response.status}`);
        }
    } catch (error) {
        // Posebridge is gone, which the page says at its top; the rows keep
        // what they last knew.
        console.error("Error reading the diagnosis:", error);
    } finally {
        readUnderWay = false;
        scheduleRead();
    }
}

// One reading at a time, each at least READ_INTERVAL_MS after the start of
// the one before, and none while the page is hidden; it comes back into
// view with a reading as soon as that allows.
function scheduleRead() {
    clearTimeout(readTimer);
    readTimer = null;
    if (readUnderWay || document.visibilityState !== "visible") return;
    const wait = Math.max(0, lastReadStarted + READ_INTERVAL_MS - performance.now());
    readTimer = setTimeout(readDiagnosis, wait);
}

// From the process readings: the Games row tells what a game started now
// gets only while opentrack runs, since opentrack writes the key when its
// tracking starts.
export function noteOpentrackRunning(running) {
    if (running === opentrackRunning) return;
    opentrackRunning = running;
    render();
}

document.addEventListener("visibilitychange", scheduleRead);
scheduleRead();
