// What the page says when a launch of TrackIR 5 or opentrack failed, from
// the launch route's reply text: the same words whether the launch came
// from its own button or from "Start everything".

// The launch routes' reply when config.cfg does not exist yet.
const CONFIG_MISSING_REPLY = "config.cfg does not exist";
// The launch routes' reply when the configured file is gone:
// "opentrack.exe not found: C:\...\opentrack.exe".
const FILE_MISSING_REPLY = / not found: /;
// A launch that the system refused: "Could not launch opentrack: MESSAGE".
const LAUNCH_FAILED_REPLY = /^Could not launch /;

// `program` and `file` name the program and its file to the player
// ("opentrack", "opentrack.exe"); `text` is the reply's, empty for a bare
// status.
export function launchFailureText(program, file, text) {
    if (text === CONFIG_MISSING_REPLY) {
        return `Could not launch ${program}: create config.cfg and choose ${file} first.`;
    }
    if (FILE_MISSING_REPLY.test(text)) {
        // The path ends the reply's line, so the hint gets one of its own.
        return text + "\nChoose it again under Settings.";
    }
    if (LAUNCH_FAILED_REPLY.test(text)) {
        return text;
    }
    return `Could not launch ${program}. Posebridge's console window says why.`;
}
