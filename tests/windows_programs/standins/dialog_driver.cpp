// dialog_driver.exe TITLE PATH: plays the user in a file-open dialog. Waits
// for the dialog titled TITLE, types PATH into its file name box and presses
// Open. Ends with 0 once Open was pressed, 1 when no dialog came in time.

#include <windows.h>

namespace {

// The file name box of the Explorer-style dialog is a combo box (cmb13), of
// the older style an edit box (edt1).
constexpr int kFileNameCombo = 0x47c;
constexpr int kFileNameEdit = 0x480;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HWND dialog = nullptr;
  for (int waited = 0; dialog == nullptr && waited < 120000; waited += 100) {
    dialog = FindWindowW(nullptr, argv[1]);
    if (dialog == nullptr) Sleep(100);
  }
  if (dialog == nullptr) return 1;
  HWND name = GetDlgItem(dialog, kFileNameCombo);
  if (name == nullptr) name = GetDlgItem(dialog, kFileNameEdit);
  if (name == nullptr) return 1;
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  return 0;
}
