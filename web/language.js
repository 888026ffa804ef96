// The page's instructions in Russian, as the page has always read, or in
// English, as the player chooses with "Русский | English" at the top.
// Button labels and messages are English in both.
//
// The markup keeps the Russian texts; each is one entry of INSTRUCTIONS,
// found again by its Russian text, so a new instruction joins with one
// entry. An instruction without one stays Russian in English mode, which
// the page's tests and the documents' test both catch.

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
// What the page reads at load.
const DEFAULT_LANGUAGE = "ru";

const squeeze = (text) => text.replace(/\s+/g, " ").trim();
const BY_RUSSIAN = new Map(INSTRUCTIONS.map(([ru, en]) => [squeeze(ru), { ru, en }]));

// Every instruction on the page: its text node, its texts, and the element
// whose `lang` says which language the node is in.
const shown = [];
let language = DEFAULT_LANGUAGE;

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

function show(chosen) {
    language = chosen;
    apply();
}

function choose(chosen) {
    if (chosen === language || !LANGUAGES.includes(chosen)) return;
    show(chosen);
}

findInstructions();
show(DEFAULT_LANGUAGE);
for (const button of switchButtons()) {
    button.addEventListener("click", () => choose(button.dataset.language));
}
