// The console page and the exit page as served by the program: structure,
// texts, the style sheet's figures and the layout, first with the script
// blocked (the markup state), then in windows from 800 to 1,600 px wide,
// then the exit page on its own.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { COLORS, PAGE, Posebridge, REPO, launchChromium, openPage, screenshot } from "./lib/harness.mjs";

// Each section's id, whether it shows, its instruction, its button's label,
// class and click, and the element after the instruction: the button of
// "Start everything" needs none.
const SECTIONS = [
    ["config-section", true, "Выберите TrackIR.exe и Opentrack.exe, нажав на кнопку",
        "Create config.cfg", "launch-button", "createConfig()", "BR"],
    ["trackir-select-section", false,
        "Укажите путь к TrackIR5.exe (путь по умолчанию: C:\\Program Files (x86)\\NaturalPoint\\TrackIR5):",
        "Select TrackIR5.exe", "launch-button", "selectFile('trackir')", "BR"],
    ["opentrack-select-section", false,
        "Укажите путь к Opentrack (путь по умолчанию: C:\\Program Files (x86)\\Opentrack\\opentrack.exe):",
        "Select Opentrack.exe", "launch-button", "selectFile('opentrack')", "BR"],
    ["start-everything-section", true, null, "Start everything", "launch-button", "startEverything()", "BUTTON"],
    ["trackir-section", true, 'Запустите программу Trackir 5 и в ней нажмите на "Game Updates":',
        "Launch Trackir 5", "launch-button", "launchTrackIR()", "BR"],
    ["app2-section", true, "Запустите программу Posebridge (PBR)", "Launch PBR", "start-stop-button",
        "toggleApp2()", "BR"],
    ["app3-section", true, "Запустите программу Opentrack и нажмите кнопку Start", "Launch Opentrack",
        "launch-button", "launchOpenTrack()", "BR"],
];

let program;
let chromium;
let tab;

before(async () => {
    program = await new Posebridge({ name: "markup", keepAlive: true }).start();
    chromium = await launchChromium();
    tab = await openPage(chromium);
});

after(async () => {
    await chromium?.close();
    await program?.close();
});

describe("console page without its script", () => {
    let page;

    before(async () => {
        page = tab.page;
        await page.route("**/auth.js", (route) => route.abort());
        await page.goto(PAGE);
        await page.waitForLoadState("load");
    });

    after(async () => {
        await page.unroute("**/auth.js");
    });

    test("head: language, character set, title, style sheet", async () => {
        const head = await page.evaluate(() => ({
            lang: document.documentElement.lang,
            charset: document.characterSet,
            title: document.title,
            sheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute("href")),
            script: [...document.scripts].map((s) => [s.getAttribute("src"), s.type,
                s === document.body.lastElementChild]),
        }));
        assert.deepEqual(head, {
            lang: "en", charset: "UTF-8", title: "Posebridge", sheets: ["style.css"],
            script: [["auth.js", "module", true]],
        });
    });

    test("body: the logo, then two columns in a wrapper", async () => {
        const tree = await page.evaluate(() => {
            const wrapper = document.querySelector("body > .content-wrapper");
            const logo = wrapper.children[0];
            const main = wrapper.children[1];
            const left = main.children[0];
            return {
                wrapperChildren: wrapper.children.length,
                logo: [logo.id, logo.getAttribute("src"), logo.alt],
                main: main.className,
                columns: [...main.children].map((c) => c.className),
                left: [...left.children].map((c) => c.id || c.className || c.tagName),
                configPath: left.querySelector(".config-path").innerText,
            };
        });
        assert.deepEqual(tree, {
            wrapperChildren: 2,
            logo: ["logo", "logo.png", "Logo"],
            main: "main-container",
            columns: ["auth-container", "logos-container"],
            // The diagnosis, unseen until its first reading, under the
            // message box; the settings view, hidden until the set-up is
            // done, and the log come last.
            left: ["config-path", "UL", "messageContainer", "diagnosis-section", "report-section", "exit-button",
                "settings-section", "log-section"],
            configPath: "Пути конфигурации к TrackIR и OpenTrack будут прописаны в файле:\n" +
                "C:\\Users\\[username]\\AppData\\Roaming\\Posebridge\\config.cfg",
        });
    });

    test("sections: order, texts, buttons and which are hidden in the markup", async () => {
        const items = await page.evaluate(() => [...document.querySelectorAll("ul > li")].map((li) => {
            const button = li.querySelector("button");
            const instruction = li.firstChild.nodeType === Node.TEXT_NODE ? li.firstChild.textContent : null;
            return [li.id, li.style.display !== "none" && getComputedStyle(li).display !== "none",
                instruction, button.textContent, button.className,
                button.getAttribute("onclick"), li.children[0].tagName];
        }));
        assert.deepEqual(items, SECTIONS);
        const hiddenInMarkup = await page.evaluate(() => [...document.querySelectorAll("li[style]")]
            .map((li) => [li.id, li.getAttribute("style")]));
        assert.deepEqual(hiddenInMarkup, [
            ["trackir-select-section", "display: none;"],
            ["opentrack-select-section", "display: none;"],
        ]);
    });

    test("message box, exit button and status pictures", async () => {
        const state = await page.evaluate(() => {
            const images = [...document.querySelectorAll(".logos-container > img")];
            const message = document.getElementById("messageContainer");
            return {
                message: [message.textContent, message.getBoundingClientRect().height],
                exit: [...document.querySelectorAll(".exit-button")].map((b) => [b.textContent,
                    b.getAttribute("onclick")]),
                images: images.map((i) => [i.id, i.getAttribute("src"), i.alt, i.complete && i.naturalWidth > 0]),
            };
        });
        assert.deepEqual(state, {
            message: ["", 40],
            exit: [["EXIT", "exitApplication()"]],
            images: [
                ["statusImageTrackir", "trackir-stop.png", "TrackIR", true],
                ["statusImageArrow", "stop.png", "Arrow", true],
                ["statusImageOpentrack", "opentrack-stop.png", "Opentrack", true],
            ],
        });
    });

    test("for screen readers: the language of each text, and the message box as a status", async () => {
        const facts = await page.evaluate(() => {
            const lang = (el) => el.closest("[lang]").lang;
            return {
                configPath: lang(document.querySelector(".config-path")),
                sections: [...document.querySelectorAll("ul > li")].map((li) => [li.id, lang(li)]),
                buttons: [...document.querySelectorAll("button")].map((b) => [b.textContent, lang(b)]),
                message: [lang(document.getElementById("messageContainer")),
                    document.getElementById("messageContainer").getAttribute("role")],
            };
        });
        assert.deepEqual(facts, {
            configPath: "ru",
            sections: SECTIONS.map((s) => [s[0], "ru"]),
            // Each language's name in its own language.
            buttons: [["Русский", "ru"], ["English", "en"], ...SECTIONS.map((s) => [s[3], "en"]),
                ["Copy report", "en"], ["EXIT", "en"],
                ["Change…", "en"], ["Change…", "en"], ["Save", "en"]],
            message: ["en", "status"],
        });
    });

    test("layout: unscaled pictures, 10 px gaps, message box as wide as its column", async () => {
        const box = await page.evaluate(() => {
            const rect = (el) => el.getBoundingClientRect();
            const left = document.querySelector(".auth-container");
            const right = document.querySelector(".logos-container");
            // The pictures; the note on opentrack's copies lies outside the row.
            const images = [...right.querySelectorAll(":scope > img")];
            return {
                rightWidth: rect(right).width,
                images: images.map((i) => [rect(i).width, rect(i).height, i.naturalWidth, i.naturalHeight]),
                gaps: [rect(images[1]).left - rect(images[0]).right, rect(images[2]).left - rect(images[1]).right],
                columnGap: rect(right).left - rect(left).right,
                leftWidth: rect(left).width,
                messageWidth: rect(document.getElementById("messageContainer")).width,
                tops: [rect(left).top, rect(right).top],
                imageMiddles: images.map((i) => rect(i).top + rect(i).height / 2),
                logoToColumns: rect(document.querySelector(".main-container")).top - rect(document.getElementById("logo")).bottom,
            };
        });
        assert.equal(box.rightWidth, 350 + 170 + 400 + 2 * 10);
        assert.deepEqual(box.images, [[350, 300, 350, 300], [170, 153, 170, 153], [400, 300, 400, 300]]);
        assert.deepEqual(box.gaps, [10, 10]);
        assert.equal(box.columnGap, 20);
        assert.ok(box.leftWidth <= 500);
        assert.equal(box.messageWidth, box.leftWidth);
        assert.equal(box.tops[0], box.tops[1], "columns aligned at their tops");
        assert.ok(box.imageMiddles.every((m) => Math.abs(m - box.imageMiddles[0]) < 1), "pictures centred vertically");
        assert.equal(box.logoToColumns, 50);
        await screenshot(page, "01-markup-without-script");
    });

    test("style sheet figures", async () => {
        const styles = await page.evaluate(() => {
            const css = (sel, ...props) => {
                const s = getComputedStyle(document.querySelector(sel));
                return Object.fromEntries(props.map((p) => [p, s.getPropertyValue(p)]));
            };
            return {
                body: css("body", "display", "flex-direction", "align-items", "justify-content", "background-size",
                    "background-position", "height"),
                bodyImage: getComputedStyle(document.body).backgroundImage,
                viewport: window.innerHeight,
                list: css("ul", "list-style-type", "padding-left"),
                item: css("li", "margin-bottom", "padding-top", "padding-bottom"),
                configPath: css(".config-path", "font-size", "color", "margin-top"),
                logos: css(".logos-container", "display", "flex-direction", "align-items", "margin-left", "column-gap"),
                main: css(".main-container", "display", "flex-direction", "justify-content", "align-items",
                    "column-gap"),
                left: css(".auth-container", "text-align", "max-width"),
                message: css("#messageContainer", "display", "margin-top", "margin-bottom", "color", "font-size",
                    "border-top", "padding-top", "padding-left", "box-sizing"),
                launch: css(".launch-button", "background-color", "color", "font-weight"),
                exit: css(".exit-button", "background-color", "color", "font-weight"),
                bridge: css(".start-stop-button", "background-color", "color", "font-weight"),
                button: css(".exit-button", "padding", "margin-top", "border-top-style", "border-radius", "cursor",
                    "font-size", "box-shadow", "transition"),
            };
        });
        assert.match(styles.bodyImage, /\/background\.png"\)$/);
        assert.equal(parseFloat(styles.body.height), styles.viewport);
        assert.deepEqual(styles.body, {
            display: "flex", "flex-direction": "column", "align-items": "safe center",
            "justify-content": "safe center", "background-size": "cover", "background-position": "50% 50%",
            height: styles.body.height,
        });
        assert.deepEqual(styles.list, { "list-style-type": "none", "padding-left": "0px" });
        assert.deepEqual(styles.item, { "margin-bottom": "10px", "padding-top": "5px", "padding-bottom": "5px" });
        assert.deepEqual(styles.configPath, { "font-size": "14px", color: "rgb(102, 102, 102)", "margin-top": "20px" });
        // The 20 px between the columns are the row's gap, so that a row of
        // pictures of its own, under the left column, stays centred.
        assert.deepEqual(styles.logos, { display: "flex", "flex-direction": "row", "align-items": "center",
            "margin-left": "0px", "column-gap": "10px" });
        assert.deepEqual(styles.main, { display: "flex", "flex-direction": "row", "justify-content": "center",
            "align-items": "flex-start", "column-gap": "20px" });
        assert.deepEqual(styles.left, { "text-align": "left", "max-width": "500px" });
        assert.deepEqual(styles.message, { display: "block", "margin-top": "20px", "margin-bottom": "50px",
            color: COLORS.green, "font-size": "16px", "border-top": "1px solid rgb(65, 65, 65)",
            "padding-top": "10px", "padding-left": "10px", "box-sizing": "border-box" });
        const plain = { "background-color": "rgb(242, 242, 242)", color: "rgb(51, 51, 51)", "font-weight": "700" };
        assert.deepEqual(styles.launch, plain);
        assert.deepEqual(styles.exit, plain);
        assert.deepEqual(styles.bridge, { "background-color": COLORS.green, color: "rgb(255, 255, 255)",
            "font-weight": "400" });
        assert.deepEqual(styles.button, { padding: "10px 15px", "margin-top": "10px", "border-top-style": "none",
            "border-radius": "5px", cursor: "pointer", "font-size": "16px",
            "box-shadow": "rgba(0, 0, 0, 0.2) 0px 2px 4px 0px", transition: "box-shadow 0.3s" });
    });

    test("buttons: shadow grows on hover, pressed button is drawn lighter", async () => {
        const exit = page.locator(".exit-button");
        await exit.hover();
        await page.waitForTimeout(400);
        assert.equal(await exit.evaluate((b) => getComputedStyle(b).boxShadow), "rgba(0, 0, 0, 0.3) 0px 4px 8px 0px");
        await page.mouse.down();
        assert.equal(await exit.evaluate((b) => getComputedStyle(b).opacity), "0.8");
        await page.mouse.up();
        await page.mouse.move(0, 0);
    });

    test("the bridge button's state classes colour it", async () => {
        const colors = await page.evaluate(() => {
            const b = document.querySelector(".start-stop-button");
            const read = () => getComputedStyle(b).backgroundColor;
            b.classList.add("stop");
            const stop = read();
            b.classList.replace("stop", "launch");
            const launch = read();
            b.classList.remove("launch");
            return { stop, launch };
        });
        assert.deepEqual(colors, { stop: COLORS.orangeRed, launch: COLORS.green });
    });

    test("without the script the buttons send nothing", async () => {
        const before = tab.log.requests.length;
        for (const label of ["Create config.cfg", "Launch Trackir 5", "Launch PBR", "Launch Opentrack", "EXIT"]) {
            await page.getByRole("button", { name: label, exact: true }).click();
        }
        await page.waitForTimeout(300);
        assert.deepEqual(tab.log.requests.slice(before), []);
        assert.equal(new URL(page.url()).pathname, "/auth.html");
    });
});

describe("console page in every window from 800 px wide", () => {
    // The markup alone, so that nothing moves between two measurements.
    async function open(viewport) {
        const tab = await openPage(chromium, { viewport });
        await tab.page.route("**/auth.js", (route) => route.abort());
        await tab.page.goto(PAGE);
        await tab.page.waitForLoadState("load");
        return tab;
    }

    // Everything that any state of the page can show at once, with texts of
    // their longest kind: each section, the health line and the copies
    // warning, a two-line message, the open settings and the pose view.
    function showEverything(page) {
        return page.evaluate(() => {
            for (const li of document.querySelectorAll("ul > li")) li.style.display = "block";
            const message = document.getElementById("messageContainer");
            message.textContent = "File not found: C:\\Program Files (x86)\\opentrack\\opentrack.exe\n" +
                "Choose it again under Settings.";
            const sequence = document.getElementById("start-everything-state");
            sequence.style.display = "block";
            sequence.textContent = "opentrack.exe not found: C:\\Program Files (x86)\\opentrack\\opentrack.exe\n" +
                "Choose it again under Settings.";
            const health = document.getElementById("bridge-health");
            health.style.display = "block";
            health.textContent = "163 poses/s (TrackIR: 120 new) → localhost:4242. " +
                "Nothing listens at port 4242: is opentrack's input set to UDP over network?";
            document.getElementById("opentrack-copies").hidden = false;
            document.getElementById("opentrack-copies").textContent =
                "2 copies of opentrack are running: only one of them can take the poses.";
            document.getElementById("pose-view").classList.add("showing");
            const settings = document.getElementById("settings-section");
            settings.style.display = "block";
            settings.open = true;
            document.getElementById("settings-trackir").textContent =
                "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5";
            document.getElementById("settings-opentrack").textContent =
                "C:\\Program Files (x86)\\opentrack\\opentrack.exe";
            document.getElementById("settings-file").textContent =
                "C:\\Users\\Пользователь\\AppData\\Roaming\\Posebridge\\config.cfg";
        });
    }

    // Where the page's parts sit, scrolled to the top left, in page
    // coordinates.
    function boxes(page) {
        return page.evaluate(() => {
            scrollTo(0, 0);
            const rect = (el) => {
                const r = el.getBoundingClientRect();
                return [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 100) / 100);
            };
            const one = (sel) => rect(document.querySelector(sel));
            const images = [...document.querySelectorAll(".logos-container > img")];
            return {
                wrapper: one(".content-wrapper"),
                logo: one("#logo"),
                left: one(".auth-container"),
                right: one(".logos-container"),
                images: images.map(rect),
                natural: images.map((i) => [i.naturalWidth, i.naturalHeight]),
                poseView: one("#pose-view"),
                message: one("#messageContainer"),
                // Every control that a state of the page shows.
                controls: [...document.querySelectorAll("button, summary, input")]
                    .filter((c) => c.getClientRects().length > 0 && getComputedStyle(c).visibility === "visible")
                    .map((c) => [c.textContent.trim() || c.id, ...rect(c)]),
                scroll: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight],
                viewport: [document.documentElement.clientWidth, document.documentElement.clientHeight],
            };
        });
    }

    // The page as it was drawn before the narrow windows were taken care of:
    // at these widths it must stay exactly so. "Start everything" came later,
    // above the three steps: everything under it stands 69 px lower (its
    // button, 39 px, and the item's 30 px of margins), and at 1,600 px,
    // where the page is centred in the window, the whole page 34.5 px
    // higher. "Copy report" and the Log section came after it, under the
    // message box: the left column is 66 px taller, and at 1,600 px the
    // centred page 33 px higher again. The pictures keep their place
    // beside the column.
    const BEFORE = {
        1330: {
            wrapper: [0, 0, 1330, 1046], logo: [240, 0, 850, 127], left: [0, 177, 370, 869],
            right: [390, 177, 940, 510],
            images: [[390, 177, 350, 300], [750, 250.5, 170, 153], [930, 177, 400, 300]],
            poseView: [600, 487, 520, 200], message: [0, 841, 370, 40],
            controls: [["Create config.cfg", 0, 330, 184.52, 39], ["Start everything", 0, 399, 178.91, 39],
                ["Launch Trackir 5", 0, 506, 178.27, 39], ["Launch PBR", 0, 594, 124.77, 39],
                ["Launch Opentrack", 0, 777, 193.98, 39], ["Copy report", 0, 927, 102.73, 24],
                ["EXIT", 0, 981, 70.14, 39], ["Log", 0, 1030, 370, 16]],
            scroll: [1330, 1046],
        },
        1600: {
            wrapper: [70, 13.5, 1460, 973], logo: [375, 13.5, 850, 127], left: [70, 190.5, 500, 796],
            right: [590, 190.5, 940, 510],
            images: [[590, 190.5, 350, 300], [950, 264, 170, 153], [1130, 190.5, 400, 300]],
            poseView: [800, 500.5, 520, 200], message: [70, 781.5, 500, 40],
            controls: [["Create config.cfg", 70, 308.5, 184.52, 39], ["Start everything", 70, 377.5, 178.91, 39],
                ["Launch Trackir 5", 70, 484.5, 178.27, 39], ["Launch PBR", 70, 572.5, 124.77, 39],
                ["Launch Opentrack", 70, 717.5, 193.98, 39], ["Copy report", 70, 867.5, 102.73, 24],
                ["EXIT", 70, 921.5, 70.14, 39], ["Log", 70, 970.5, 500, 16]],
            scroll: [1600, 1000],
        },
    };

    const near = (a, b) => Math.abs(a - b) <= 0.5;

    // Nothing scrolls sideways, every control lies across the window and
    // below the page's top, and the pictures are never drawn larger than
    // they are, each shrunk by the same factor and with its own shape.
    function assertFits(box, what) {
        assert.equal(box.scroll[0], box.viewport[0], `${what}: scrolls sideways`);
        for (const [name, x, y, w] of box.controls) {
            assert.ok(x >= 0 && x + w <= box.viewport[0] + 0.5 && y >= 0,
                `${what}: "${name}" at ${x}, ${y} (${w} wide) is out of reach`);
        }
        const scales = box.images.map(([, , w], i) => w / box.natural[i][0]);
        assert.ok(scales.every((s) => s <= 1 && near(s * 1000, scales[0] * 1000)), `${what}: scales ${scales}`);
        box.images.forEach(([, , w, h], i) => assert.ok(
            near(h, w * box.natural[i][1] / box.natural[i][0]), `${what}: picture ${i} keeps its shape`));
        const [px, , pw] = box.poseView;
        assert.ok(px >= 0 && px + pw <= box.viewport[0] + 0.5, `${what}: the pose view is cut off`);
    }

    for (const [width, height] of [[800, 600], [960, 800], [1024, 768], [1280, 800], [1330, 900], [1600, 1000]]) {
        test(`${width} × ${height}: no sideways scrolling, every control within reach`, async () => {
            const tab = await open({ width, height });
            const markup = await boxes(tab.page);
            assertFits(markup, "the markup");
            if (BEFORE[width]) {
                // Where both columns fit side by side, nothing has moved
                // (to half a pixel: text is laid out in fractions).
                const halves = (v) => (typeof v === "number" ? Math.round(v * 2) / 2
                    : Array.isArray(v) ? v.map(halves) : v);
                const { natural, viewport, ...drawn } = markup;
                // The language switch came later and stands in the window's
                // corner, outside the page's flow: the rest must not move.
                drawn.controls = drawn.controls.filter(([name]) => !["Русский", "English"].includes(name));
                assert.deepEqual(halves(drawn), halves(BEFORE[width]), `at ${width} px`);
                assert.deepEqual(natural, [[350, 300], [170, 153], [400, 300]]);
                assert.deepEqual(viewport, [width, height]);
            } else {
                // The pictures' row under the left column, centred, the
                // pictures at their own size while the window holds them.
                assert.ok(markup.right[1] >= markup.left[1] + markup.left[3], "the pictures' row under the left column");
                const middle = (b) => b[0] + b[2] / 2;
                assert.ok(near(middle(markup.right), width / 2) && near(middle(markup.left), width / 2), "centred");
                assert.equal(markup.right[2] === 940, width >= 960, `the row is ${markup.right[2]} px at ${width} px`);
            }
            await screenshot(tab.page, `01-markup-${width}`);

            await showEverything(tab.page);
            assertFits(await boxes(tab.page), "with everything shown");
            await screenshot(tab.page, `01-everything-${width}`);
            await tab.close();
        });
    }
});

describe("exit page on its own", () => {
    test("its heading is centred on the grey background", async () => {
        const page = tab.page;
        const reply = await page.goto("http://localhost:8000/exit.html");
        assert.equal(reply.status(), 200);
        const facts = await page.evaluate(() => {
            const h1 = document.querySelector("body > .exit-container > h1");
            const r = h1.getBoundingClientRect();
            return {
                lang: document.documentElement.lang,
                charset: document.characterSet,
                title: document.title,
                heading: h1.textContent,
                scripts: document.scripts.length,
                images: document.images.length,
                middle: [r.left + r.width / 2, r.top + r.height / 2],
                viewport: [innerWidth / 2, innerHeight / 2],
                background: getComputedStyle(document.body).backgroundImage,
            };
        });
        assert.equal(facts.lang, "en");
        assert.equal(facts.charset, "UTF-8");
        assert.equal(facts.title, "Application Closed");
        assert.equal(facts.heading, "The application has been terminated. You can close this window.");
        assert.equal(facts.scripts, 0);
        assert.equal(facts.images, 0);
        assert.match(facts.background, /\/background\.png"\)$/);
        assert.ok(Math.abs(facts.middle[0] - facts.viewport[0]) < 2, "centred across");
        assert.ok(Math.abs(facts.middle[1] - facts.viewport[1]) < 30, "centred down (the heading keeps its margins)");
        await screenshot(page, "09-exit-page-alone");
    });

    test("the unmarked screenshots are served although no page shows them", async () => {
        for (const name of ["trackir.png", "opentrack.png"]) {
            const reply = await tab.page.request.get(`http://localhost:8000/${name}`);
            assert.equal(reply.status(), 200, name);
            assert.equal(reply.headers()["content-type"], "image/png", name);
            assert.ok((await reply.body()).equals(fs.readFileSync(path.join(REPO, "web", name))), name);
        }
    });
});
