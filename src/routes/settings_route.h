#pragma once

#include <cstddef>

#include "server/http.h"

namespace posebridge {

// The longest form that "/settings" takes: a host and a port need far less.
inline constexpr std::size_t kMaxSettingsForm = 4096;

// "/settings": GET and HEAD give the settings and the file's path as JSON;
// POST takes a form with any of host, port, autostart, keep_running and
// language, checks them all and rewrites the file. A missing file is 404
// and stays missing.
void settingsHandler(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
