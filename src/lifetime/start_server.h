#pragma once

namespace posebridge {

// Starts the listener thread on port 8000 (loopback only) and returns at
// once. A listener that cannot listen ends the process with the fatal log.
void StartServer();

// Blocks until the listener started by StartServer listens. When it cannot,
// the fatal log ends the process meanwhile, and this never returns.
void waitUntilListening();

}  // namespace posebridge
