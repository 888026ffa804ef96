#pragma once

// Windows only: what the file dialog is given, for a test to look at.

#include <windows.h>
// windows.h leaves this out under WIN32_LEAN_AND_MEAN.
#include <commdlg.h>

#include <functional>
#include <string>

#include "platform/dialog.h"

namespace posebridge::platform {

// The call that shows the dialog: GetOpenFileNameW, or a test's stand-in.
using ShowOpenDialog = std::function<BOOL(OPENFILENAMEW&)>;

// openFileDialog with `show` in place of GetOpenFileNameW.
FileDialogResult openFileDialogWith(const ShowOpenDialog& show, const std::string& title,
                                    const std::string& pattern, const std::string& startFolder);

}  // namespace posebridge::platform
