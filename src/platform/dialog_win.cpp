#include <windows.h>
// windows.h leaves these out under WIN32_LEAN_AND_MEAN.
#include <commdlg.h>
#include <objbase.h>

#include "platform/dialog.h"
#include "platform/utf16.h"

namespace posebridge::platform {

FileDialogResult openFileDialog(const std::string& title, const std::string& pattern) {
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
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = nullptr;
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
  if (GetOpenFileNameW(&dialog)) {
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
