// The Log section: Posebridge's last console and log lines, as /log gives
// them, oldest first. The console window closes when the program ends, so
// this is where a player finds what it said. Closed at load; while it is
// open and the page can be seen, it reads the lines again every 2 s.

const READ_INTERVAL_MS = 2000;
// How near the end a reader counts as following the newest lines.
const FOLLOW_SLACK_PX = 4;

let readTimer = null;
let readUnderWay = false;
let lastReadStarted = -Infinity;
let shownText = null;

function section() {
    return document.getElementById("log-section");
}

function wanted() {
    return section().open && document.visibilityState === "visible";
}

// A reader at the end keeps following the new lines; one who scrolled up
// to read keeps their place.
function showLines(text) {
    if (text === shownText) return;
    const box = document.getElementById("log-text");
    const following = shownText === null ||
        box.scrollTop + box.clientHeight >= box.scrollHeight - FOLLOW_SLACK_PX;
    box.textContent = text;
    shownText = text;
    if (following) box.scrollTop = box.scrollHeight;
}

async function readLog() {
    readTimer = null;
    readUnderWay = true;
    lastReadStarted = performance.now();
    try {
        const response = await fetch("/log", { cache: "no-store" });
        if (response.ok && section().open) showLines(await response.text());
    } catch (error) {
        console.error("Error reading the log:", error);
    } finally {
        readUnderWay = false;
        scheduleRead();
    }
}

// One reading at a time, at least READ_INTERVAL_MS from the start of the
// one before; none while the section is closed or the page hidden.
function scheduleRead() {
    clearTimeout(readTimer);
    readTimer = null;
    if (readUnderWay || !wanted()) return;
    const wait = Math.max(0, lastReadStarted + READ_INTERVAL_MS - performance.now());
    readTimer = setTimeout(readLog, wait);
}

section().addEventListener("toggle", () => {
    // Opened again, it starts at the newest lines.
    if (!section().open) shownText = null;
    scheduleRead();
});
document.addEventListener("visibilitychange", scheduleRead);
