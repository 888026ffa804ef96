#pragma once

// What the unit tests need of the system that differs between Windows and
// Linux, behind one interface: scratch folders, the environment, the
// process's identity. std::filesystem is not enough on its own: on Windows
// it reads a narrow string in the ANSI code page, not as UTF-8.

#include <filesystem>
#include <string>

#include "platform/files.h"

namespace posebridge::test_support {

// `utf8` as a path that std::filesystem reads as UTF-8 on every system.
std::filesystem::path fsPath(const std::string& utf8);

// `path` as UTF-8 text with the system's separators.
std::string utf8Path(const std::filesystem::path& path);

// A new, empty folder in the system's temporary folder, its name starting
// with `prefix`; its UTF-8 path.
std::string makeScratchFolder(const std::string& prefix);

// The environment as the program reads it (GetEnvironmentVariableW on
// Windows), and the C runtime's copy with it. Names and values are UTF-8.
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

// The variable that names the folder of per-user configuration: APPDATA on
// Windows, XDG_CONFIG_HOME elsewhere.
const char* configHomeVariable();

unsigned long processId();

// The folder of the running test program, UTF-8.
std::string programFolder();

// Whether this Windows program runs under Wine, whose answers differ from
// Windows' in places that the tests name; false off Windows.
bool runsUnderWine();

// The system's text for a socket refused by its access rights, as a
// connect to the broadcast address without SO_BROADCAST is.
std::string socketAccessDeniedText();

// UTF-8 text in the system's own form (UTF-16 on Windows).
platform::NativeString nativeString(const std::string& utf8);

}  // namespace posebridge::test_support
