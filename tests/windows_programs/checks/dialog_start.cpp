// Where the file dialog opens: the first of its candidate folders that
// exists, Cyrillic names included, handed to the dialog as a folder in its
// file name box rather than as lpstrInitialDir, which Windows 7 and later
// pass over once it equals the program's first one. And TrackIR's usual
// folder from %ProgramFiles(x86)%.

#include <string>

#include "config/trackir_folder.h"
#include "expect.h"
#include "platform/dialog_win.h"

namespace {

using check::expect;

struct Seen {
  std::wstring file;
  bool initialDir = true;
};

Seen askedFor(const std::string& startFolder) {
  Seen seen;
  posebridge::platform::openFileDialogWith(
      [&](OPENFILENAMEW& dialog) {
        seen.file = dialog.lpstrFile;
        seen.initialDir = dialog.lpstrInitialDir != nullptr;
        return FALSE;  // cancelled
      },
      "Select TrackIR Executable", "*.exe", startFolder);
  return seen;
}

}  // namespace

int wmain() {
  using posebridge::platform::firstExistingFolder;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"Игры TrackIR";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string folderUtf8 = "Игры TrackIR";
  char tempUtf8[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, temp, -1, tempUtf8, sizeof tempUtf8, nullptr, nullptr);
  const std::string existing = std::string(tempUtf8) + folderUtf8;
  const std::string missing = std::string(tempUtf8) + "Нет такой папки";

  expect(firstExistingFolder({"", missing, existing}) == existing,
         "the first folder that exists is chosen, a Cyrillic one too");
  expect(firstExistingFolder({missing, ""}).empty(), "no folder when none exists");
  const std::wstring file = folder + L"\\TrackIR5.exe";
  CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  expect(firstExistingFolder({existing + "\\TrackIR5.exe"}).empty(), "a file is no folder");
  DeleteFileW(file.c_str());

  Seen seen = askedFor(existing);
  expect(seen.file == folder + L"\\", "the dialog is asked for the folder, ending in \\");
  expect(!seen.initialDir, "lpstrInitialDir is left out");
  expect(askedFor(existing + "\\").file == folder + L"\\", "one \\ at the end, not two");
  expect(askedFor("").file.empty(), "no folder: the system's choice");
  expect(askedFor("C:\\" + std::string(300, 'x')).file.empty(),
         "a folder too long for the file name box is left out");

  SetEnvironmentVariableW(L"ProgramFiles(x86)", L"C:\\Программы (x86)");
  expect(posebridge::usualTrackIRFolder() == "C:\\Программы (x86)\\NaturalPoint\\TrackIR5",
         "TrackIR's usual folder under %ProgramFiles(x86)%");
  SetEnvironmentVariableW(L"ProgramFiles(x86)", nullptr);
  expect(posebridge::usualTrackIRFolder().empty(), "none without %ProgramFiles(x86)%");

  RemoveDirectoryW(folder.c_str());
  return check::verdict();
}
