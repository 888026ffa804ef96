#include "platform/dialog_win.h"

// windows.h leaves this out under WIN32_LEAN_AND_MEAN.
#include <objbase.h>

#include "platform/utf16.h"

namespace posebridge::platform {
namespace {

// The dialog's owner: a hidden window, topmost, in the middle of the monitor
// that shows the foreground window (the browser, as a rule).
//
// We run in the background, and Windows' foreground rules keep a background
// process from taking the foreground: a dialog without an owner can open
// behind the browser, while the page waits without a word. A topmost window
// stands above every window that is not, whichever process has the
// foreground, and the windows it owns (the dialog) are topmost with it.
// The other way, a hook that raises the dialog as it opens, needs
// OFN_ENABLEHOOK, which turns the dialog into the old style of Windows XP,
// and SetForegroundWindow from that hook is refused for the same rules.
// The owner goes with the dialog, so nothing stays topmost after it.
class TopmostOwner {
 public:
  TopmostOwner() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(GetForegroundWindow(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    // A tool window has no taskbar button of its own. The dialog opens by
    // its owner, so that is where the player looks.
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP,
                              (area.left + area.right) / 2, (area.top + area.bottom) / 2, 0, 0,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~TopmostOwner() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  TopmostOwner(const TopmostOwner&) = delete;
  TopmostOwner& operator=(const TopmostOwner&) = delete;

  // Null when the window could not be made: the dialog then opens without an
  // owner, as it did before.
  HWND window() const { return window_; }

 private:
  HWND window_;
};

}  // namespace

FileDialogResult openFileDialog(const std::string& title, const std::string& pattern,
                                const std::string& startFolder) {
  return openFileDialogWith([](OPENFILENAMEW& dialog) { return GetOpenFileNameW(&dialog); }, title,
                            pattern, startFolder);
}

FileDialogResult openFileDialogWith(const ShowOpenDialog& show, const std::string& title,
                                    const std::string& pattern, const std::string& startFolder) {
  // The Explorer-style dialog uses COM on the calling thread (a request
  // thread of the server); give it an apartment of its own for the call.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  std::wstring wideTitle = toUtf16(title).value_or(L"");
  std::wstring widePattern = toUtf16(pattern).value_or(L"");
  // The filter list: pairs of a label and a pattern, each ending with a zero,
  // the whole list with one more.
  std::wstring filter = widePattern;
  filter.push_back(L'\0');
  filter += widePattern;
  filter.push_back(L'\0');
  filter.push_back(L'\0');

  wchar_t file[MAX_PATH] = {};  // a longer path comes back empty
  // The start goes in as a folder name ending in "\" in the file name box,
  // not as lpstrInitialDir: since Windows 7 the dialog passes over
  // lpstrInitialDir whenever it equals the folder given on the program's
  // first use, and opens where the user last chose a file instead. Without
  // lpstrInitialDir, a path in the box decides. A folder too long for the
  // box is left out.
  if (std::optional<std::wstring> folder = toUtf16(startFolder); folder && !folder->empty()) {
    if (folder->back() != L'\\') folder->push_back(L'\\');
    if (folder->size() < MAX_PATH) folder->copy(file, folder->size());
  }
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  // Made on this thread, whose message loop the dialog runs.
  TopmostOwner owner;
  dialog.hwndOwner = owner.window();
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrTitle = wideTitle.c_str();
  // OFN_NOCHANGEDIR is asked for, but GetOpenFileName moves the current
  // folder all the same; CurrentFolderHold puts it back.
  dialog.Flags =
      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;

  FileDialogResult result;
  // Cancelling and failures inside the dialog (CommDlgExtendedError) alike
  // give an empty path and no error.
  if (show(dialog)) {
    // A name with an unpaired surrogate has no UTF-8 form; a replacement
    // character would store a different file than the one chosen.
    if (std::optional<std::string> path = toUtf8(file)) {
      result.path = *path;
      result.ok = !result.path.empty();
    } else {
      result.error = "the chosen path " + toUtf8ForDisplay(file) +
                     " holds characters that can't be stored as UTF-8";
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

}  // namespace posebridge::platform
