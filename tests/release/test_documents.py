"""The texts that the Windows README, the release checklist and the
reference quote from the program are texts that the program prints or the
page shows, so that a renamed message cannot leave the documents behind.

What the documents quote:
- text between straight double quotes, outside `code spans`;
- each line of an indented block (a paragraph whose every line starts with
  four spaces), except the commands that the reader types (TYPED).

Texts of other programs (opentrack, TrackIR 5, Windows, the browsers) are
listed in OUTSIDE; each must still be quoted somewhere, so that the list
cannot go stale.

A quote is found when it reads as pieces of the string literals of the
sources, with the parts that the program fills in as it runs (numbers,
addresses, paths, "...", <placeholders>) between them. Each piece but the
last of a stretch must end where its literal ends or a value is joined in,
so that two literals side by side ("Start refused: " and the reason) make
one quote, while a renamed message does not.

Reads files only: no build, no port.
"""

import glob
import html
import html.parser
import os
import re
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))

DOCUMENTS = ["packaging/windows/README.txt.in", "packaging/windows/CHECKLIST.md",
             "docs/reference.md"]

# What the program and the release's tools write: the program, its page, the
# stand-ins whose output the checklist reads (the pose receiver, hold_open)
# and the version information that Explorer shows.
SOURCES = ["src/**/*.cpp", "src/**/*.h", "web/*.js", "web/*.html", "sim/*.cpp",
           "tests/windows_programs/standins/hold_open.cpp", "packaging/windows/posebridge.rc.in"]

# Labels and messages of other programs that the documents quote.
OUTSIDE = {
    # opentrack
    "UDP over network", "Center at startup", "Center", "Game detection",
    "Start profiles from game executable names in this list",
    # TrackIR 5
    "One:One",
    # Windows: SmartScreen, UAC, Explorer, Task Manager, power settings, cmd
    "Windows protected your PC", "More info", "App: posebridge.exe",
    "Publisher: Unknown publisher", "Run anyway", "This file came from another computer",
    "Do you want to allow this app to make changes", "No", "Per-Monitor (v2)", "Balanced",
    "Disabled", "Enabled", "Active code page: N", "not responding",
    # the browsers' lists of sites that are never put to sleep
    "Never put these sites to sleep", "Always keep these sites active",
}

# Commands that an indented line may hold for the reader to type.
TYPED = {"set", "notepad", "netsh", "netstat", "powershell"}

# The parts of a quote that the program fills in as it runs.
GAP = re.compile(r"<[^<>\"]+>"             # a <placeholder>
                 r"|\.\.\."                # "..." for the rest of a text
                 r"|[A-Za-z]:\\.*"         # a Windows path, to the end of the quote
                 r"|(?<![\w.])[A-Za-z][\w.-]*:\d+(?!\w)"  # host:port
                 r"|(?<![\w.])\d(?:[\dx.,]*[\dx])?(?!\w)")  # 163, 16x, 127.0.0.1, 120.000
# The shortest literal, and the shortest end of a longer one, that may join
# another piece.
MIN_PIECE = 3
MIN_ENDING = 6
END = "\0"


def normalise(text):
    """The same text whether typed in ASCII or in the page's typography."""
    for fancy, plain in (("\u2192", "->"), ("\u2026", "..."), ("\u201c", '"'),
                         ("\u201d", '"'), ("\u2018", "'"), ("\u2019", "'"), ("\u2013", "-")):
        text = text.replace(fancy, plain)
    return re.sub(r"\s+", " ", text)


# --- the documents ---------------------------------------------------------

def paragraphs(text):
    return [p for p in re.split(r"\n[ \t]*\n", text) if p.strip()]


def quotes(text):
    """Every quoted text of a document, in order, normalised."""
    found = []
    for paragraph in paragraphs(text):
        lines = paragraph.strip("\n").split("\n")
        if all(line.startswith("    ") for line in lines):
            for line in lines:
                line = line.strip()
                if line.split(" ")[0].lower() not in TYPED:
                    found.append(normalise(line))
            continue
        prose = re.sub(r"`[^`]*`", "", paragraph)
        if prose.count('"') % 2:
            raise ValueError(f"a quote is not closed in this paragraph:\n{paragraph}")
        found += [normalise(q).strip() for q in re.findall(r'"([^"]*)"', prose)]
    return found


# --- the sources -----------------------------------------------------------

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "`": "`"}
CHARACTER = re.compile(r"'(?:\\.|[^'\\\n]){1,8}'")
PRINTF = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:ll|l|z|h)?[dusfxv]")


def unescape(body):
    def one(match):
        escape = match.group(1)
        if escape[0] in "ux":
            return chr(int(escape[1:].strip("{}"), 16))
        return ESCAPES.get(escape, escape)
    return re.sub(r"\\(u\{[0-9a-fA-F]+\}|u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|.)", one, body, flags=re.S)


def string_literals(text, javascript):
    """The string literals of a C++ or JavaScript source, each as the list of
    its runs between the places where a value is filled in. C++ literals
    that stand side by side are one."""
    literals = []  # [end offset, runs], the end just past the closing quote
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            i = n if text.find("\n", i) < 0 else text.find("\n", i)
            continue
        if text.startswith("/*", i):
            i = n if text.find("*/", i + 2) < 0 else text.find("*/", i + 2) + 2
            continue
        c, start = text[i], i
        if c == "'" and not javascript:
            # A character ('"' included), or a digit separator (6'060'606).
            character = CHARACTER.match(text, i)
            separator = text[i - 1:i].isdigit() and text[i + 1:i + 2].isalnum()
            i = character.end() if character and not separator else i + 1
            continue
        raw = not javascript and text.startswith('R"', i) and not (i and text[i - 1].isalnum())
        if raw:
            open_at = text.index("(", i)
            close = ")" + text[i + 2:open_at] + '"'
            end = text.index(close, open_at)
            runs, i = [text[open_at + 1:end]], end + len(close)
        elif c == '"' or (javascript and c in "`'"):
            runs, body, j = [], "", i + 1
            while j < n and text[j] != c:
                if text[j] == "\\":
                    body += text[j:j + 2]
                    j += 2
                elif c == "`" and text.startswith("${", j):
                    runs.append(unescape(body))
                    body, depth, j = "", 1, j + 2
                    while j < n and depth:
                        depth += {"{": 1, "}": -1}.get(text[j], 0)
                        j += 1
                else:
                    body += text[j]
                    j += 1
            runs.append(unescape(body))
            i = j + 1
        else:
            i += 1
            continue
        if not javascript:
            runs = [piece for run in runs for piece in PRINTF.split(run)]
        side_by_side = (not javascript and c == '"' and literals
                        and text[literals[-1][0]:start].strip() == "")
        if side_by_side:
            literals[-1][1][-1] += runs[0]
            literals[-1][1] += runs[1:]
            literals[-1][0] = i
        else:
            literals.append([i, runs])
    return [runs for _, runs in literals]


def html_texts(text):
    """The text between the tags of a page, and its attribute values."""
    runs = re.split(r"<[^>]*>", text)
    runs += re.findall(r'=\s*"([^"]*)"', text)
    return [[html.unescape(run)] for run in runs]


class Corpus:
    """The runs of the sources' literals, ready for the piece search."""

    def __init__(self, literals):
        runs = [normalise(run) for literal in literals for run in literal]
        self.text = END + END.join(runs) + END
        # A piece that joins the next: a whole run, or the end of one long
        # enough to say something; a whole run of punctuation (": ") too.
        self.endings = {run for run in runs if len(run) >= MIN_PIECE or not re.search(r"\w", run)}
        for run in runs:
            for k in range(len(run) - MIN_ENDING + 1):
                self.endings.add(run[k:])

    def has_stretch(self, stretch):
        """Whether a stretch of a quote between filled-in values reads as
        pieces of literals, each but the last ending where its literal
        ends."""
        if not stretch.strip():
            return True
        reach = [False] * (len(stretch) + 1)
        reach[0] = True
        for i in range(len(stretch)):
            if not reach[i]:
                continue
            if stretch[i:] in self.text:
                return True
            for j in range(i + 1, len(stretch)):
                if stretch[i:j] in self.endings:
                    reach[j] = True
        return False

    def has(self, quote):
        return all(self.has_stretch(stretch) for stretch in GAP.split(quote))


def source_corpus():
    literals = []
    for pattern in SOURCES:
        for path in sorted(glob.glob(os.path.join(SOURCE_DIR, pattern), recursive=True)):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if path.endswith(".html"):
                literals += html_texts(text)
            else:
                literals += string_literals(text, javascript=path.endswith(".js"))
    return Corpus(literals)


def read(path):
    with open(os.path.join(SOURCE_DIR, path), encoding="utf-8") as f:
        return f.read()


# --- the page's two languages ----------------------------------------------

CYRILLIC = re.compile("[\u0400-\u04ff]")
GUIDE = "packaging/windows/README.txt.in"


class PageTexts(html.parser.HTMLParser):
    """The text nodes of a page, but for the names of the languages on the
    switch between them, each in its own language."""

    def __init__(self):
        super().__init__()
        self.texts = []
        self.open = []  # for each open element, whether it is a language's name
        self.names = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("br", "img", "input", "meta", "link"):
            return
        name = "data-language" in dict(attrs)
        self.open.append(name)
        self.names += name

    def handle_endtag(self, tag):
        if tag in ("br", "img", "input", "meta", "link"):
            return
        self.names -= self.open.pop()

    def handle_data(self, data):
        if not self.names and data.strip():
            self.texts.append(normalise(data).strip())


def russian_texts(page):
    parser = PageTexts()
    parser.feed(page)
    return [text for text in parser.texts if CYRILLIC.search(text)]


def instruction_table(script):
    """The [Russian, English] pairs of the page's language module."""
    table = re.search(r"^const INSTRUCTIONS = \[\n(.*?)^\];", script, re.M | re.S)
    if table is None:
        raise ValueError("no INSTRUCTIONS table")
    texts = [normalise("".join(runs)).strip() for runs in string_literals(table.group(1), javascript=True)]
    if len(texts) % 2:
        raise ValueError("a Russian text without its English one, or the other way round")
    return list(zip(texts[::2], texts[1::2]))


def language_faults(page, scripts, table_script, guide):
    """What keeps the page from reading the same in both languages, or the
    guide from giving the page's English: `scripts` are the page's other
    scripts, by name."""
    faults = []
    table = instruction_table(table_script)
    for russian, english in table:
        if not CYRILLIC.search(russian) or CYRILLIC.search(english):
            faults.append(f"not a [Russian, English] pair: {russian!r}, {english!r}")
        elif english not in normalise(guide):
            faults.append(f"the guide does not give the English: {english!r}")
    known = {russian for russian, _ in table}
    on_page = russian_texts(page)
    faults += [f"no English for: {text!r}" for text in on_page if text not in known]
    faults += [f"on no page: {russian!r}" for russian in sorted(known - set(on_page))]
    # The module switches the texts that the page holds when it loads.
    for name, script in scripts.items():
        for runs in string_literals(script, javascript=True):
            if any(CYRILLIC.search(run) for run in runs):
                faults.append(f"Russian written by {name}, which no switch reaches: {''.join(runs)!r}")
    return faults


# --- the checks ------------------------------------------------------------

class FixtureTest(unittest.TestCase):
    """The reading rules, on a few lines made for them."""

    SOURCE_CPP = r'''
        // A comment's "quoted words" are no message.
        consoleLine("[FAIL] TrackIR5 is not running");
        fatal("DLL function returned an error value " + std::to_string(code) + ": " + name);
        constexpr std::array<const char*, 2> kNames = {"OK", "We didn't shutdown properly"};
        consoleLine("[OK] Opened connection on " + host + ":" + port + " for OpenTrack");
        constexpr auto kLong = "Press 'Enter' to "
                               "Exit application...";
        std::printf("summary datagrams=%llu seconds=%.3f\n", n, s);
        auto big = 6'060'606;
        if (c == '"' || c == L'\\') quoted = !quoted;
        auto json = R"({"running": false})";
        const char* kShort[] = {"C", "ha", "n", "ge", ", "};
    '''
    SOURCE_JS = r'''
        showError(`Start refused: ${reason.replace(/\.$/, "")}. Fix it.`);
        return { text: `${status.posesPerSecond} poses/s \u2192 ${destination}` };
        const hint = 'Choose the file in the dialog window';
    '''
    PAGE = '<li>Text<br><button onclick="go()">Launch PBR</button></li><img alt="Arrow">'

    @classmethod
    def setUpClass(cls):
        cls.corpus = Corpus(string_literals(cls.SOURCE_CPP, javascript=False)
                            + string_literals(cls.SOURCE_JS, javascript=True)
                            + html_texts(cls.PAGE))

    def test_quotes_as_the_program_writes_them_are_found(self):
        for quote in ["[FAIL] TrackIR5 is not running",
                      "TrackIR5 is not running",
                      "Start refused: TrackIR5 is not running",
                      "DLL function returned an error value 7: We didn't shutdown properly",
                      "[OK] Opened connection on localhost:4242 for OpenTrack",
                      "Press 'Enter' to Exit application...",
                      "summary datagrams=19523 seconds=120.001",
                      "163 poses/s -> localhost:4242",
                      "16x poses/s -> <address>",
                      "Choose the file in the dialog window",
                      "Launch PBR", "Arrow"]:
            with self.subTest(quote=quote):
                self.assertTrue(self.corpus.has(normalise(quote)))

    def test_renamed_or_invented_texts_are_not(self):
        for quote in ["[FAIL] TrackIR 5 is not running",
                      "TrackIR5 is not started",
                      "Start refused: TrackIR was not found",
                      "quoted words",  # only in a comment
                      "Launch PBR now",
                      "poses/s to localhost:4242",
                      "DLL function returned error 7",
                      "Change...",  # only short literals that spell it
                      'running": true'
                      ]:
            with self.subTest(quote=quote):
                self.assertFalse(self.corpus.has(normalise(quote)))

    def test_quotes_and_blocks_of_a_document(self):
        document = (
            'Press "Launch PBR", then "Stop\n'
            'PBR"; `type "%APPDATA%\\config.cfg"` is typed.\n'
            "\n"
            "    [OK] TrackIR is running\n"
            "    Application started\n"
            "\n"
            "    set APPDATA=C:\\pb\n"
            "\n"
            "The page shows \u201cUDP over network\u201d.\n")
        self.assertEqual(quotes(document),
                         ["Launch PBR", "Stop PBR", "[OK] TrackIR is running",
                          "Application started"])
        with self.assertRaises(ValueError):
            quotes('One "open quote.\n\nAnother "closed" one.\n')


class DocumentsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.corpus = source_corpus()
        cls.quotes = {path: quotes(read(path)) for path in DOCUMENTS}

    def test_every_quoted_program_text_is_in_the_sources(self):
        for path, found in self.quotes.items():
            for quote in found:
                if quote in OUTSIDE:
                    continue
                with self.subTest(document=path, quote=quote):
                    self.assertTrue(self.corpus.has(quote),
                                    "not in src/ or web/; if it is another program's text, "
                                    "add it to OUTSIDE")

    def test_each_outside_text_is_still_quoted(self):
        quoted = {quote for found in self.quotes.values() for quote in found}
        self.assertEqual(sorted(OUTSIDE - quoted), [])

    def test_the_documents_quote_the_program(self):
        # A change in the quoting style would silently check nothing.
        for path, found in self.quotes.items():
            with self.subTest(document=path):
                self.assertGreater(len([q for q in found if q not in OUTSIDE]), 10)


class PageLanguageTest(unittest.TestCase):
    """Every instruction of the page has its English text, and that text is
    the one that README.txt gives."""

    TABLE = r'''
const LANGUAGES = ["ru", "en"];
const INSTRUCTIONS = [
    ["Запустите программу Posebridge (PBR)",
        "Start Posebridge (PBR), that is, start sending poses"],
    ["Смотрите прямо на экран", "Look straight at the screen"],
];
'''
    PAGE = ('<div id="language-switch"><button data-language="ru">Русский</button> | '
            '<button data-language="en">English</button></div>'
            '<ul lang="ru"><li>Запустите программу Posebridge (PBR)<br><button>Launch PBR</button></li>'
            '<li>Смотрите прямо\n   на экран</li></ul>')
    GUIDE = ("- Above \"Launch PBR\": Start Posebridge (PBR), that is, start\n"
             "  sending poses. Look straight at the screen.\n")

    def test_the_fixture_agrees(self):
        self.assertEqual(language_faults(self.PAGE, {}, self.TABLE, self.GUIDE), [])

    def test_each_kind_of_disagreement_is_found(self):
        cases = [
            ("a Russian text of the page without an entry",
             self.PAGE.replace("</ul>", "<li>Новая подсказка</li></ul>"), {}, self.TABLE, self.GUIDE,
             ["no English for: 'Новая подсказка'"]),
            ("an English text that the guide words otherwise",
             self.PAGE, {}, self.TABLE, self.GUIDE.replace("Look straight", "Look"),
             ["the guide does not give the English: 'Look straight at the screen'"]),
            ("an entry whose Russian the page no longer has",
             self.PAGE.replace("Смотрите прямо\n   на экран", "Смотрите на экран"), {}, self.TABLE,
             self.GUIDE,
             ["no English for: 'Смотрите на экран'", "on no page: 'Смотрите прямо на экран'"]),
            ("an entry left Russian",
             self.PAGE, {}, self.TABLE.replace('"Look straight at the screen"', '"Смотрите"'),
             self.GUIDE, ["not a [Russian, English] pair: 'Смотрите прямо на экран', 'Смотрите'"]),
            ("Russian that a script writes",
             self.PAGE, {"setup.js": 'showMessage("Готово");'}, self.TABLE, self.GUIDE,
             ["Russian written by setup.js, which no switch reaches: 'Готово'"]),
        ]
        for what, page, scripts, table, guide, faults in cases:
            with self.subTest(what):
                self.assertEqual(language_faults(page, scripts, table, guide), faults)
        with self.assertRaises(ValueError):
            instruction_table(self.TABLE.replace('\n        "Start Posebridge (PBR), that is, start sending poses"', ""))

    def test_the_page_and_the_guide_agree(self):
        scripts = {os.path.basename(path): read(os.path.relpath(path, SOURCE_DIR))
                   for path in sorted(glob.glob(os.path.join(SOURCE_DIR, "web", "*.js")))}
        table = scripts.pop("language.js")
        self.assertEqual(language_faults(read("web/auth.html"), scripts, table, read(GUIDE)), [])
        self.assertGreaterEqual(len(instruction_table(table)), 8, "the table is read")


class ChecklistTimeTest(unittest.TestCase):
    """The time that the checklist announces is what its steps add up to."""

    def test_the_total_is_the_sum_of_the_steps(self):
        text = read("packaging/windows/CHECKLIST.md")
        steps = re.findall(r"^### \d+\. .*\((\d+) min(, \*\*10 too\*\*)?\)$", text, re.M)
        self.assertEqual(len(steps), len(re.findall(r"^### ", text, re.M)),
                         "a step without its minutes")
        on_11 = sum(int(minutes) for minutes, _ in steps)
        again_on_10 = sum(int(minutes) for minutes, again in steps if again)
        announced = re.search(r"takes about (\d+) minutes: (\d+) for every step on\s+Windows 11, "
                              r"and (\d+) for the steps marked \*\*10 too\*\*", text)
        self.assertIsNotNone(announced, "the total is not where the checklist begins")
        self.assertEqual([int(n) for n in announced.groups()],
                         [on_11 + again_on_10, on_11, again_on_10])


if __name__ == "__main__":
    unittest.main()
