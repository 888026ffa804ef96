// Drives the console page: launching TrackIR and opentrack, the status
// pictures, the keep-alive pings and the exit, and the page's start-up,
// which brings in the set-up, the bridge view and the settings view. Every
// action is one request to Posebridge's own server.

import { showError, showMessage } from "./message.js";
import { showOpentrackCopies } from "./opentrack_copies.js";
import { noteHealthFacts } from "./health_line.js";
import { noteOpentrackRunning } from "./diagnosis_view.js";
import { checkConfigFileExists, createConfig, hideFileSelections, selectFile } from "./setup.js";
import { watchPings } from "./program_gone.js";
import { readBridgeState, toggleApp2 } from "./bridge_view.js";
import { setBusy, setInFlight } from "./buttons.js";
import { launchFailureText } from "./launch_failure.js";
import { readStartEverything, startEverything, watchStartEverything } from "./start_everything.js";
// Wire themselves to their own elements and follow the set-up.
import "./settings.js";
import "./language.js";
// Each wires itself to its own section.
import "./log_view.js";
import "./report.js";

const KEEP_ALIVE_INTERVAL_MS = 5000;
const STATUS_POLL_INTERVAL_MS = 10000;

// The two launch buttons. `name` is the program's name in the browser's
// console, `program` and `file` name it and its file to the player, and
// `startingField` is the /check-processes member that says a launch of it
// is under way.
const LAUNCHES = {
    trackir: {
        path: "/launch-TrackIR", section: "trackir-section", name: "Trackir 5", program: "TrackIR 5",
        file: "TrackIR5.exe", startingField: "trackIRStarting",
    },
    opentrack: {
        path: "/launch-opentrack", section: "app3-section", name: "Opentrack", program: "opentrack",
        file: "opentrack.exe", startingField: "openTrackStarting",
    },
};
// A launch whose program takes long to start (an elevation prompt that
// waits for the player, a slow disk) holds its button until the program
// says it is over; meanwhile the programs are read at this pace rather
// than every 10 s, so that the button comes back soon after.
const STARTING_POLL_MS = 2000;
// The launch routes' answer to a press while a launch of the same program
// is still under way: "opentrack is starting".
const STARTING_REPLY = / is starting$/;

const launchesInFlight = new Set();
let startingPoll = null;

function launchButton(launch) {
    return document.querySelector(`#${launch.section} .launch-button`);
}

// One launch of a program at a time from this page, and none while a
// launch of it is under way in another tab: a second copy of opentrack
// shares its port with the first, and a second TrackIR fights it for the
// camera.
async function launchProgram(launch) {
    if (launchesInFlight.has(launch)) return;
    launchesInFlight.add(launch);
    const button = launchButton(launch);
    setInFlight(button, true);
    try {
        const response = await fetch(launch.path, { method: "POST" });
        await showLaunchOutcome(launch, response);
    } catch (error) {
        console.error("Network error:", error);
    } finally {
        launchesInFlight.delete(launch);
        setInFlight(button, false);
    }
}

async function showLaunchOutcome(launch, response) {
    const { name, program, file } = launch;
    if (response.status === 202) {
        // The program's launcher has not returned yet: no outcome to tell,
        // and the button waits until the program says the launch is over.
        console.log(name + " is still starting");
        const text = (await response.text().catch(() => "")).trim();
        showMessage(text || `${program} is still starting`, "notice");
        setBusy(launchButton(launch), true);
        updateProcessImages();
        return;
    }
    if (response.ok) {
        console.log(name + " launched successfully");
        // The program exists by the time of the reply: its picture turns now.
        updateProcessImages();
        return;
    }
    const text = (await response.text().catch(() => "")).trim();
    if (response.status === 409) {
        // Nothing was started: the program already runs, as its picture
        // shows now rather than at the next reading, or a launch of it is
        // still under way, from this tab or another.
        const starting = STARTING_REPLY.test(text);
        console.log(name + (starting ? " is starting" : " already runs") + ": nothing launched");
        showMessage(text || `${program} is already running`, "notice");
        if (starting) setBusy(launchButton(launch), true);
        updateProcessImages();
        return;
    }
    console.error("Error launching " + name);
    showError(launchFailureText(program, file, text));
}

function launchTrackIR() {
    return launchProgram(LAUNCHES.trackir);
}

function launchOpenTrack() {
    return launchProgram(LAUNCHES.opentrack);
}

async function updateProcessImages() {
    try {
        const response = await fetch("/check-processes");
        const status = await response.json();
        const trackIRRunning = status.trackIRRunning === true;
        const openTrackRunning = status.openTrackRunning === true;
        document.getElementById("statusImageTrackir").src =
            trackIRRunning ? "trackir-start.png" : "trackir-stop.png";
        document.getElementById("statusImageOpentrack").src =
            openTrackRunning ? "opentrack-start.png" : "opentrack-stop.png";
        // A program that does not count them says nothing about copies.
        const copies = Number.isInteger(status.openTrackCount) ? status.openTrackCount : 0;
        showOpentrackCopies(copies);
        noteHealthFacts({ opentrackCopies: copies });
        noteOpentrackRunning(openTrackRunning);
        // A program that does not say so launches nothing in the background.
        let anyStarting = false;
        for (const launch of Object.values(LAUNCHES)) {
            const starting = status[launch.startingField] === true;
            setBusy(launchButton(launch), starting);
            anyStarting ||= starting;
        }
        if (anyStarting && startingPoll === null) {
            startingPoll = setTimeout(() => {
                startingPoll = null;
                updateProcessImages();
            }, STARTING_POLL_MS);
        }
    } catch (error) {
        console.error("Error:", error);
    }
}

async function exitApplication() {
    try {
        const response = await fetch("/exit", { method: "POST" });
        if (response.redirected) {
            window.location.href = response.url;
        }
    } catch (error) {
        console.error("Error sending exit signal:", error);
    }
}

// A module's names are its own; the buttons' click attributes need these
// seven in the page's global scope.
Object.assign(globalThis, {
    createConfig,
    selectFile,
    startEverything,
    launchTrackIR,
    toggleApp2,
    launchOpenTrack,
    exitApplication,
});

// What the page reads at load, read again when Posebridge comes back: it
// may be a new program, with another configuration and no run.
function readProgramState() {
    checkConfigFileExists();
    updateProcessImages();
    readBridgeState();
    readStartEverything();
}

// Each step of "Start everything" launches a program or starts the bridge:
// the pictures, the launch buttons and the bridge button show it at once,
// not at their next reading.
watchStartEverything(() => {
    updateProcessImages();
    readBridgeState();
});

const notePing = watchPings(readProgramState);

function reportPing(error) {
    if (error === null) {
        console.log("Keep-alive message sent");
    } else {
        console.error("Error sending keep-alive:", error);
    }
    notePing(error === null);
}

// Runs in the worker as well as in the page, so it uses nothing from outside
// itself. `report` gets null for any reply, or the error's text.
function keepAliveLoop(url, intervalMs, report) {
    setInterval(() => {
        fetch(url).then(
            () => report(null),
            (error) => report(String(error)),
        );
    }, intervalMs);
}

// The program ends itself 30 s after the last ping reaches it, so the pings
// must keep their pace while the page is hidden behind a full-screen game.
// Chromium-based browsers slow a hidden page's repeating timers to once a
// minute after five minutes; a dedicated worker's timers keep their pace.
// The worker comes from a Blob so the page needs no second script file, and
// it gets an absolute URL because a blob: address is no base for a relative
// one. It ends with the page, and so do its pings.
function startKeepAlive() {
    const url = new URL("/keep-alive", location.href).href;
    let fallenBack = false;
    const fallBack = () => {
        if (!fallenBack) {
            fallenBack = true;
            keepAliveLoop(url, KEEP_ALIVE_INTERVAL_MS, reportPing);
        }
    };
    try {
        const source = `(${keepAliveLoop})(${JSON.stringify(url)}, ${KEEP_ALIVE_INTERVAL_MS},
            (error) => postMessage(error));`;
        const blob = new Blob([source], { type: "text/javascript" });
        const worker = new Worker(URL.createObjectURL(blob));
        worker.onmessage = (event) => reportPing(event.data);
        // A worker that the browser refuses to start reports it here.
        worker.onerror = (event) => {
            event.preventDefault();
            worker.terminate();
            fallBack();
        };
    } catch (error) {
        fallBack();
    }
}

// Chrome's Energy Saver and Edge's sleeping tabs freeze a background tab,
// its worker and so its pings with it; both leave alone a page that holds a
// Web Lock. The page holds it itself, not its worker: Chromium counts the
// locks of a frame, and says nothing of a worker's. The callback's promise
// never settles, so the lock lasts as long as the page, and the browser
// lets it go when the page is closed or discarded. Shared, so that a second
// console tab holds it too instead of queueing behind the first.
const PAGE_LOCK_NAME = "posebridge-console-page";

function holdPageLock() {
    if (!navigator.locks) return;
    navigator.locks.request(PAGE_LOCK_NAME, { mode: "shared" }, () => new Promise(() => {}))
        .catch(() => {}); // where locks are refused, the page works on without one
}

holdPageLock();
startKeepAlive();

document.addEventListener("DOMContentLoaded", () => {
    hideFileSelections();
    // Asked at once, so that programs already running show as running, and
    // a reload in the middle of a run shows the run.
    readProgramState();
    setInterval(updateProcessImages, STATUS_POLL_INTERVAL_MS);
});
