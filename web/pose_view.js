// The pose view: the six values of the newest datagram that Posebridge sent
// to opentrack, so that the player can see whether the head moves at all
// without opentrack's window, which may sit in the tray or on another PC.
//
// The values are shown as they went out, with no sign turned and no centre
// taken off: x, y and z are TrackIR's translation divided by 327.55, which
// opentrack's UDP input reads as centimetres; yaw, pitch and roll are in
// degrees.
//
// The bridge code calls showPoseView() when it learns that the bridge runs
// and hidePoseView() when it learns that it stopped. The view reads /pose
// and draws only while it is shown and the page can be seen: a hidden page
// (behind a full-screen game) costs the program no request at all.

const ROWS = [
    { key: "x", name: "X", unit: " cm", range: 30 },
    { key: "y", name: "Y", unit: " cm", range: 30 },
    { key: "z", name: "Z", unit: " cm", range: 30 },
    { key: "yaw", name: "Yaw", unit: "\u00b0", range: 90 },
    { key: "pitch", name: "Pitch", unit: "\u00b0", range: 90 },
    { key: "roll", name: "Roll", unit: "\u00b0", range: 90 },
];

// At most 30 readings a second, counted from the start of one to the start
// of the next, with a little to spare for a timer that fires a bit early.
const READ_INTERVAL_MS = 34;
// When there is nothing to read (no run, a failed request, a program that
// has no /pose), once a second is enough to notice that there is again.
const IDLE_READ_INTERVAL_MS = 1000;
const TRACE_MS = 10000;
// Readings further apart than this leave a gap in the trace rather than a
// straight line that nobody's head drew, as after the page was hidden.
const TRACE_GAP_MS = 500;

// Where each part of a row sits in the canvas, in CSS pixels.
const BAR_WIDTH = 130;
const BAR_TO_TRACE = 14;

const NO_VALUES = ROWS.map(() => null);

let box = null;
let canvas = null;
let numbers = [];
let colors = null;

let shown = false;
// Raised by every hide, so that a reading sent before it can't bring old
// values back into the emptied view.
let generation = 0;
let reading = false;
let readTimer = null;
let lastReadStarted = -Infinity;
let frame = null;
// The readings of the last TRACE_MS and a little more: { at, values }, where
// `at` is on the clock of performance.now() and requestAnimationFrame.
let samples = [];

function visible() {
    return shown && document.visibilityState === "visible";
}

// Gives whether the page has the view's box; its rows are made once.
function build() {
    box = document.getElementById("pose-view");
    if (!box) return false;
    if (canvas) return true;
    const names = ROWS.map((row) => {
        const name = document.createElement("span");
        name.className = "pose-name";
        name.textContent = row.name;
        return name;
    });
    numbers = ROWS.map(() => {
        const number = document.createElement("span");
        number.className = "pose-number";
        return number;
    });
    canvas = document.createElement("canvas");
    canvas.className = "pose-canvas";
    // The numbers carry what the pictures show.
    canvas.setAttribute("aria-hidden", "true");
    // The canvas spans the rows in the style sheet; the names and numbers
    // fill the cells beside it, row by row.
    ROWS.forEach((row, i) => box.append(names[i], numbers[i]));
    box.append(canvas);
    return true;
}

// The colours are the style sheet's, so that they are set in one place.
function readColors() {
    const style = getComputedStyle(box);
    const read = (name) => style.getPropertyValue(name).trim();
    return {
        track: read("--pose-track"),
        centre: read("--pose-centre"),
        bar: read("--pose-bar"),
        clipped: read("--pose-clipped"),
        trace: read("--pose-trace"),
        traceGround: read("--pose-trace-ground"),
    };
}

// To 0.1, with its sign, and no "-0.0" for a value that rounds to nought.
function formatPoseValue(value, unit) {
    if (value === null) return "\u2014";
    const digits = Math.abs(value).toFixed(1);
    const sign = digits === "0.0" ? "" : value < 0 ? "\u2212" : "+";
    return sign + digits + unit;
}

function valuesOf(status) {
    const pose = status && status.running === true ? status.pose : null;
    if (!pose || typeof pose !== "object") return NO_VALUES;
    return ROWS.map((row) => (Number.isFinite(pose[row.key]) ? pose[row.key] : null));
}

function addSample(values, at) {
    samples.push({ at, values });
    while (samples.length > 0 && samples[0].at < at - TRACE_MS - TRACE_GAP_MS) samples.shift();
}

function scheduleRead(delay) {
    clearTimeout(readTimer);
    readTimer = null;
    if (visible() && !reading) readTimer = setTimeout(readPose, delay);
}

// One request at a time: the next is sent only once this one is answered.
async function readPose() {
    readTimer = null;
    if (!visible() || reading) return;
    // However it was called for (a shown page, a new run), never sooner than
    // the pace allows.
    const early = lastReadStarted + READ_INTERVAL_MS - performance.now();
    if (early > 0) {
        readTimer = setTimeout(readPose, early);
        return;
    }
    const readingGeneration = generation;
    const started = performance.now();
    lastReadStarted = started;
    let values = NO_VALUES;
    reading = true;
    try {
        // The program marks the reply no-store, so the request needs no
        // headers of its own to get a fresh one.
        const response = await fetch("/pose");
        if (response.ok) values = valuesOf(await response.json());
    } catch (error) {
        // Unreadable now: shown as no values, and asked again.
    }
    reading = false;
    if (readingGeneration !== generation) {
        // Hidden meanwhile, and perhaps shown again: this reading belongs to
        // the run before.
        scheduleRead(0);
        return;
    }
    addSample(values, performance.now());
    const live = values !== NO_VALUES;
    scheduleRead(live ? Math.max(0, started + READ_INTERVAL_MS - performance.now()) : IDLE_READ_INTERVAL_MS);
}

function scheduleDraw() {
    if (frame === null && visible()) frame = requestAnimationFrame(draw);
}

function draw(now) {
    frame = null;
    if (!visible()) return;
    paint(now);
    frame = requestAnimationFrame(draw);
}

// Sized in device pixels, so that lines stay sharp on a high-DPI screen and
// under the browser's zoom.
function prepareCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    const deviceWidth = Math.round(width * ratio);
    const deviceHeight = Math.round(height * ratio);
    if (canvas.width !== deviceWidth || canvas.height !== deviceHeight) {
        canvas.width = deviceWidth;
        canvas.height = deviceHeight;
    }
    const context = canvas.getContext("2d");
    context.setTransform(deviceWidth / width || ratio, 0, 0, deviceHeight / height || ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    return { context, width, height };
}

// -1 to 1 across the row's fixed range; beyond it, the ends.
function scaled(value, range) {
    return Math.max(-1, Math.min(1, value / range));
}

function paintBar(context, value, range, top, height) {
    const middle = BAR_WIDTH / 2;
    const barTop = top + height * 0.3;
    const barHeight = height * 0.4;
    context.fillStyle = colors.track;
    context.fillRect(0, barTop, BAR_WIDTH, barHeight);
    if (value !== null) {
        const end = middle + scaled(value, range) * middle;
        context.fillStyle = colors.bar;
        context.fillRect(Math.min(middle, end), barTop, Math.abs(end - middle), barHeight);
        if (Math.abs(value) > range) {
            // The number stays exact; the bar's end says it reaches further.
            context.fillStyle = colors.clipped;
            context.fillRect(value > 0 ? BAR_WIDTH - 3 : 0, top + height * 0.15, 3, height * 0.7);
        }
    }
    context.fillStyle = colors.centre;
    context.fillRect(middle - 0.5, top + height * 0.15, 1, height * 0.7);
}

function paintTrace(context, index, range, now, left, width, top, height) {
    const middle = top + height / 2;
    const half = height / 2 - 2;
    context.fillStyle = colors.traceGround;
    context.fillRect(left, top + 2, width, height - 4);
    context.fillStyle = colors.centre;
    context.fillRect(left, middle - 0.5, width, 1);
    context.save();
    context.beginPath();
    context.rect(left, top, width, height);
    context.clip();
    context.beginPath();
    let previous = null;
    for (const sample of samples) {
        const value = sample.values[index];
        if (value === null || now - sample.at > TRACE_MS + TRACE_GAP_MS) {
            previous = null;
            continue;
        }
        const x = left + width - ((now - sample.at) / TRACE_MS) * width;
        const y = middle - scaled(value, range) * half;
        if (previous === null || sample.at - previous > TRACE_GAP_MS) context.moveTo(x, y);
        else context.lineTo(x, y);
        previous = sample.at;
    }
    context.strokeStyle = colors.trace;
    context.lineWidth = 1.5;
    context.lineJoin = "round";
    context.stroke();
    context.restore();
}

function paint(now) {
    const latest = samples.length > 0 ? samples[samples.length - 1].values : NO_VALUES;
    ROWS.forEach((row, i) => {
        const text = formatPoseValue(latest[i], row.unit);
        if (numbers[i].textContent !== text) numbers[i].textContent = text;
    });
    const { context, width, height } = prepareCanvas();
    const rowHeight = height / ROWS.length;
    const traceLeft = BAR_WIDTH + BAR_TO_TRACE;
    ROWS.forEach((row, i) => {
        const top = i * rowHeight;
        paintBar(context, latest[i], row.range, top, rowHeight);
        paintTrace(context, i, row.range, now, traceLeft, width - traceLeft, top, rowHeight);
    });
}

build();

export function showPoseView() {
    if (shown || !build()) return;
    shown = true;
    colors = readColors();
    box.classList.add("showing");
    scheduleRead(0);
    scheduleDraw();
}

// Empties the view; its room on the page stays, so nothing moves.
export function hidePoseView() {
    if (!shown) return;
    shown = false;
    generation++;
    samples = [];
    clearTimeout(readTimer);
    readTimer = null;
    cancelAnimationFrame(frame);
    frame = null;
    box.classList.remove("showing");
    for (const number of numbers) number.textContent = "";
    const context = canvas.getContext("2d");
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, canvas.width, canvas.height);
}

document.addEventListener("visibilitychange", () => {
    if (visible()) {
        scheduleRead(0);
        scheduleDraw();
    } else {
        clearTimeout(readTimer);
        readTimer = null;
        cancelAnimationFrame(frame);
        frame = null;
    }
});
