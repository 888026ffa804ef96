// The console page and the exit page as served by the program: structure,
// texts, the style sheet's figures and the layout, first with the script
// blocked (the markup state), then the exit page on its own.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { COLORS, PAGE, Posebridge, REPO, launchChromium, openPage, screenshot } from "./lib/harness.mjs";

const SECTIONS = [
    ["config-section", true, "Выберите TrackIR.exe и Opentrack.exe, нажав на кнопку",
        "Create config.cfg", "launch-button", "createConfig()"],
    ["trackir-select-section", false,
        "Укажите путь к TrackIR5.exe (путь по умолчанию: C:\\Program Files (x86)\\NaturalPoint\\TrackIR5):",
        "Select TrackIR5.exe", "launch-button", "selectFile('trackir')"],
    ["opentrack-select-section", false,
        "Укажите путь к Opentrack (путь по умолчанию: C:\\Program Files (x86)\\Opentrack\\opentrack.exe):",
        "Select Opentrack.exe", "launch-button", "selectFile('opentrack')"],
    ["trackir-section", true, 'Запустите программу Trackir 5 и в ней нажмите на "Game Updates":',
        "Launch Trackir 5", "launch-button", "launchTrackIR()"],
    ["app2-section", true, "Запустите программу Posebridge (PBR)", "Launch PBR", "start-stop-button",
        "toggleApp2()"],
    ["app3-section", true, "Запустите программу Opentrack и нажмите кнопку Start", "Launch Opentrack",
        "launch-button", "launchOpenTrack()"],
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
            return [li.id, li.style.display !== "none" && getComputedStyle(li).display !== "none",
                li.firstChild.textContent, button.textContent, button.className,
                button.getAttribute("onclick"), li.children[0].tagName];
        }));
        assert.deepEqual(items, SECTIONS.map((s) => [...s, "BR"]));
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
            buttons: [...SECTIONS.map((s) => [s[3], "en"]), ["Copy report", "en"], ["EXIT", "en"],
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
                main: css(".main-container", "display", "flex-direction", "justify-content", "align-items"),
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
        assert.deepEqual(styles.logos, { display: "flex", "flex-direction": "row", "align-items": "center",
            "margin-left": "20px", "column-gap": "10px" });
        assert.deepEqual(styles.main, { display: "flex", "flex-direction": "row", "justify-content": "center",
            "align-items": "flex-start" });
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

describe("console page in a narrow and in a wide window", () => {
    // The markup alone, so that nothing moves between two measurements.
    async function open(viewport) {
        const tab = await openPage(chromium, { viewport });
        await tab.page.route("**/auth.js", (route) => route.abort());
        await tab.page.goto(PAGE);
        await tab.page.waitForLoadState("load");
        return tab;
    }

    // Where the page's parts sit, scrolled to the top left.
    function boxes(page) {
        return page.evaluate(() => {
            scrollTo(0, 0);
            const rect = (sel) => {
                const r = document.querySelector(sel).getBoundingClientRect();
                return [r.left, r.top, r.width, r.height];
            };
            return {
                wrapper: rect(".content-wrapper"),
                logo: rect("#logo"),
                left: rect(".auth-container"),
                right: rect(".logos-container"),
                scroll: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight],
                viewport: [document.documentElement.clientWidth, document.documentElement.clientHeight],
            };
        });
    }

    // The same page with the body's children centred unconditionally.
    async function centred(page) {
        await page.evaluate(() => {
            document.body.style.alignItems = "center";
        });
        const result = await boxes(page);
        await page.evaluate(() => {
            document.body.style.alignItems = "";
        });
        return result;
    }

    test("1,024 × 768: the left edge at 0 and the rest reached by scrolling sideways", async () => {
        const narrow = await open({ width: 1024, height: 768 });
        const box = await boxes(narrow.page);
        assert.equal(box.wrapper[0], 0);
        assert.equal(box.left[0], 0);
        assert.ok(box.scroll[0] > box.viewport[0], `scrolls sideways: ${box.scroll[0]} > ${box.viewport[0]}`);
        assert.ok(Math.abs(box.scroll[0] - (box.right[0] + box.right[2])) < 1,
            "the right column ends the scrollable width");
        assert.ok((await centred(narrow.page)).left[0] < 0, "centring alone would push the left edge out of reach");
        await screenshot(narrow.page, "01-markup-1024x768");
        await narrow.close();
    });

    test("1,600 wide: centred as before", async () => {
        const wide = await open({ width: 1600, height: 1000 });
        const box = await boxes(wide.page);
        assert.deepEqual(box, await centred(wide.page));
        assert.ok(Math.abs(box.wrapper[0] * 2 + box.wrapper[2] - box.viewport[0]) <= 1, "centred across");
        assert.deepEqual(box.scroll, box.viewport, "nothing to scroll");
        await screenshot(wide.page, "01-markup-1600");
        await wide.close();
    });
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
