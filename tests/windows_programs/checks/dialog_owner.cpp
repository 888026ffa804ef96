// The file dialog's owner: a hidden topmost window of the dialog's own
// thread, gone once the dialog has closed; and no hook, which would bring
// back the old style of the dialog.

#include <string>
#include <thread>

#include "expect.h"
#include "platform/dialog_win.h"

namespace {

using check::expect;

struct Seen {
  HWND owner = nullptr;
  bool topmost = false;
  bool visible = true;
  bool ownThread = false;
  DWORD flags = 0;
};

posebridge::platform::FileDialogResult showAndLook(Seen& seen) {
  return posebridge::platform::openFileDialogWith(
      [&](OPENFILENAMEW& dialog) {
        seen.owner = dialog.hwndOwner;
        seen.topmost = (GetWindowLongPtrW(dialog.hwndOwner, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        seen.visible = IsWindowVisible(dialog.hwndOwner) != FALSE;
        seen.ownThread =
            GetWindowThreadProcessId(dialog.hwndOwner, nullptr) == GetCurrentThreadId();
        seen.flags = dialog.Flags;
        wcscpy_s(dialog.lpstrFile, dialog.nMaxFile, L"C:\\Program Files\\opentrack\\opentrack.exe");
        return TRUE;
      },
      "Select Opentrack Executable", "*.exe", "");
}

}  // namespace

int wmain() {
  Seen seen;
  // On a thread of its own, as a request thread of the server shows it.
  posebridge::platform::FileDialogResult result;
  std::thread([&] { result = showAndLook(seen); }).join();

  expect(seen.owner != nullptr, "the dialog has an owner window");
  expect(seen.topmost, "the owner is topmost, so the dialog opens in front of the browser");
  expect(!seen.visible, "the owner itself is never seen");
  expect(seen.ownThread, "the owner belongs to the thread that runs the dialog");
  expect((seen.flags & OFN_ENABLEHOOK) == 0, "no hook, which would give the old dialog style");
  expect((seen.flags & OFN_EXPLORER) != 0, "the Explorer-style dialog");
  expect(seen.owner == nullptr || !IsWindow(seen.owner), "the owner is gone after the dialog");
  expect(result.ok && result.path == "C:\\Program Files\\opentrack\\opentrack.exe",
         "the chosen path comes back");
  return check::verdict();
}
