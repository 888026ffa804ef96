// "Copy report": the program's plain-text report for a player who asks for
// help, put on the clipboard and offered as a file beside the button. The
// browser may refuse the clipboard (an older one, a policy, a page without
// the focus); the file works all the same, and the page says to use it.

import { errorText, showError, showMessage } from "./message.js";
import { setInFlight } from "./buttons.js";

const TEXTS = {
    copied: "Report copied: paste it where you ask for help, or save it as posebridge-report.txt.",
    refused: "The browser did not let the page use the clipboard: " +
        "save posebridge-report.txt with the link beside the button and attach it.",
    failed: (reason) => `Could not get the report: ${reason}`,
};

let fileUrl = null;
let underWay = false;

function element(id) {
    return document.getElementById(id);
}

// The link's file is always the text of the last press.
function offerFile(text) {
    if (fileUrl !== null) URL.revokeObjectURL(fileUrl);
    fileUrl = URL.createObjectURL(new Blob([text], { type: "text/plain;charset=utf-8" }));
    const link = element("report-file");
    link.href = fileUrl;
    link.hidden = false;
}

async function copied(text) {
    try {
        await navigator.clipboard.writeText(text);
        return true;
    } catch (error) {
        // Also where the page has no navigator.clipboard at all.
        console.error("The clipboard was refused:", error);
        return false;
    }
}

async function copyReport() {
    if (underWay) return;
    underWay = true;
    const button = element("copy-report");
    setInFlight(button, true);
    try {
        const response = await fetch("/report", { cache: "no-store" });
        if (!response.ok) {
            showError(TEXTS.failed(`status ${response.status}`));
            return;
        }
        const text = await response.text();
        offerFile(text);
        if (await copied(text)) showMessage(TEXTS.copied, "done");
        else showMessage(TEXTS.refused, "notice");
    } catch (error) {
        showError(TEXTS.failed(errorText(error)));
    } finally {
        underWay = false;
        setInFlight(button, false);
    }
}

element("copy-report").addEventListener("click", copyReport);
