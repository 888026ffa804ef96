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

  std::wstring wideTitle = toUtf16(title);
  std::wstring widePattern = toUtf16(pattern);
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
  // OFN_NOCHANGEDIR: the dialog must not move the process's current folder,
  // which other threads use.
  dialog.Flags =
      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;

  FileDialogResult result;
  // Cancelling and failures inside the dialog (CommDlgExtendedError) alike
  // give an empty path and no error.
  if (GetOpenFileNameW(&dialog)) {
    result.path = toUtf8(file);
    result.ok = !result.path.empty();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

}  // namespace posebridge::platform
