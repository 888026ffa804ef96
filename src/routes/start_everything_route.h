#pragma once

#include <string>

#include "play/start_everything.h"
#include "server/http.h"

namespace posebridge {

// "/start-everything". POST starts the program's one sequence and answers
// at once: 202 with its state when this press started it, 200 with its
// state when one was already running (nothing more happens). GET and HEAD
// give the state; any other method is a 405. Every reply's body is
// startEverythingJson.
void startEverythingHandler(ResponseWriter& writer, const Request& request);

// {"running": bool, "step": "trackir" | "bridge" | "opentrack" | "done" |
// null, "text": the step's text or null, "failure": text or null}.
std::string startEverythingJson(const PlayState& state);

// Runs the sequence when config.cfg holds autostart=1; a file that is not
// there, or can't be read, starts nothing. For the program's start, once
// its page has been opened.
void startEverythingIfAsked();

}  // namespace posebridge
