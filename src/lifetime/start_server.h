#pragma once

namespace posebridge {

// Starts the listener thread on port 8000 (loopback only) and returns at
// once. A listener that cannot listen ends the process with the fatal log.
void StartServer();

}  // namespace posebridge
