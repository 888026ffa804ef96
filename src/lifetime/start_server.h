#pragma once

namespace posebridge {

// The console page's address, which the program opens in the browser.
inline constexpr const char* kConsolePageUrl = "http://localhost:8000/auth.html";

// Starts the listener thread on port 8000 (loopback only) and returns at
// once. A listener that cannot listen ends the process with the fatal log,
// whose message says what the player can do, unless the port's holder
// answers as this program does (see waitUntilListening).
void StartServer();

// Blocks until the listener started by StartServer listens. When the port
// is held by a Posebridge that is already running (a second start), this
// says so, opens that program's console page and ends the process with
// status 0 instead; when it cannot listen otherwise, the fatal log ends the
// process meanwhile. In both cases it never returns.
void waitUntilListening();

// Opens the console page in the default browser. A browser that cannot be
// started is fatal ("Failed to open browser: ...").
void openConsolePage();

}  // namespace posebridge
