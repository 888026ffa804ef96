#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/utf16.h"
#include "support/test_system.h"

namespace posebridge::platform {
namespace {

using test_support::fsPath;

// A scratch folder whose name is Cyrillic, as a user folder may be.
class WindowsFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::makeScratchFolder(
        "posebridge-\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80-");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(fsPath(dir), ignored);
  }
  std::string in(const std::string& name) const { return dir + "\\" + name; }
  void write(const std::string& path, const std::string& bytes) {
    std::ofstream(fsPath(path), std::ios::binary) << bytes;
  }
  static std::string read(const std::string& path) {
    std::ifstream file(fsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(dir)))
      found.push_back(test_support::utf8Path(entry.path().filename()));
    return found;
  }
  static std::wstring wide(const std::string& path) { return *toUtf16(path); }

  std::string dir;
};

TEST_F(WindowsFiles, PathKindTellsFileFolderAndMissingFromUnknown) {
  write(in("file"), "x");
  write(in("TrackIR5.exe"), "MZ");
  std::filesystem::create_directory(fsPath(in("folder")));
  std::filesystem::create_directory(fsPath(in("opentrack.exe")));
  struct Case {
    std::string path;
    PathKind kind;
  } cases[] = {
      {in("file"), PathKind::file},
      {in("trackir5.EXE"), PathKind::file},  // names are case-insensitive
      {in("folder"), PathKind::folder},
      {in("folder") + "\\", PathKind::folder},
      {in("opentrack.exe"), PathKind::folder},  // a folder, whatever its name
      {in("absent"), PathKind::missing},
      // ERROR_PATH_NOT_FOUND: the folder is missing, so the file is too.
      {in("absent\\config.cfg"), PathKind::missing},
      // Names the system refuses (ERROR_INVALID_NAME) are not missing files.
      {in("\"quoted\""), PathKind::unknown},
      {in("a<b"), PathKind::unknown},
      // Text that is not UTF-8 names no file at all.
      {in("bad\xFF"), PathKind::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(pathKind(c.path), c.kind) << c.path;
}

TEST_F(WindowsFiles, CreateDirectoriesMakesEveryMissingParent) {
  const std::string deep = in("\xD0\x90\\b\\\xD0\x92");
  EXPECT_EQ(createDirectories(deep, 0755), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(fsPath(deep)));
  // Forward slashes and a trailing separator are Windows paths too.
  EXPECT_EQ(createDirectories(in("c/d/"), 0755), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(fsPath(in("c\\d"))));
  EXPECT_EQ(createDirectories(deep, 0755), std::nullopt) << "a folder that exists is fine";
}

TEST_F(WindowsFiles, CreateDirectoriesNamesWhatStandsInTheWay) {
  write(in("Posebridge"), "a file where the folder should be");
  EXPECT_EQ(createDirectories(in("Posebridge"), 0755),
            "mkdir " + in("Posebridge") + ": " + errorText(ERROR_DIRECTORY));
  EXPECT_EQ(createDirectories(in("bad\xFF"), 0755),
            "mkdir " + in("bad\xFF") + ": " + errorText(ERROR_NO_UNICODE_TRANSLATION));
}

TEST_F(WindowsFiles, CreateFileNeverReplacesAndLeavesNoTemporaryFile) {
  const std::string target = in("config.cfg");
  FileWriteResult first = createFile(target, "host=a", 0644);
  EXPECT_EQ(first.stage, FileWriteResult::Stage::done) << first.error;
  FileWriteResult second = createFile(target, "host=b", 0644);
  EXPECT_EQ(second.stage, FileWriteResult::Stage::exists) << second.error;
  EXPECT_EQ(read(target), "host=a");
  EXPECT_EQ(names(), std::vector<std::string>{"config.cfg"});

  FileWriteResult nowhere = createFile(in("absent\\config.cfg"), "x", 0644);
  EXPECT_EQ(nowhere.stage, FileWriteResult::Stage::create);
  EXPECT_EQ(nowhere.error.rfind("open ", 0), 0u) << nowhere.error;
}

// Virus scanners and indexers open a fresh file for a moment, sharing it
// fully; the replace must not fail for that.
TEST_F(WindowsFiles, ReplaceSucceedsWhileAReaderSharesTheOldFile) {
  const std::string target = in("config.cfg");
  write(target, "host=old");
  HANDLE reader = CreateFileW(wide(target).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Released well within the retry budget, for where the system has no
  // POSIX-style rename and the replace must wait for the reader instead.
  std::thread release([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CloseHandle(reader);
  });
  std::optional<std::string> error = replaceFile(target, "host=new", 0644);
  release.join();
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(read(target), "host=new");
  EXPECT_EQ(names(), std::vector<std::string>{"config.cfg"});
}

TEST_F(WindowsFiles, ReplaceThatCannotHappenLeavesTheOldFileAndNoTemporaryOne) {
  const std::string target = in("config.cfg");
  write(target, "host=old");
  // Held without sharing delete: no rename can take its place.
  HANDLE holder = CreateFileW(wide(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::optional<std::string> error = replaceFile(target, "host=new", 0644);
  CloseHandle(holder);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("rename ", 0), 0u) << *error;
  EXPECT_EQ(read(target), "host=old");
  EXPECT_EQ(names(), std::vector<std::string>{"config.cfg"});
}

TEST_F(WindowsFiles, RemoveTempFilesTakesOnlyTheTargetsOwn) {
  const std::string target = in("config.cfg");
  write(target, "host=a");
  for (const char* name : {".config.cfg.tmp4242-0", ".config.cfg.tmp1-7", "other.cfg"})
    write(in(name), "x");
  removeTempFiles(target);
  std::vector<std::string> left = names();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"config.cfg", "other.cfg"}));
}

TEST_F(WindowsFiles, ReaderReadsBytesAsTheyAreAndNamesWhatItCannotOpen) {
  const std::string bytes = "host=a\r\nport=1\r\n\xD0\x98";
  write(in("config.cfg"), bytes);
  FileReader reader(in("config.cfg"));
  ASSERT_EQ(reader.openError(), std::nullopt);
  std::string got;
  char buffer[5];
  for (ReadPiece piece; (piece = reader.read(buffer, sizeof buffer)).count > 0;)
    got.append(buffer, piece.count);
  EXPECT_EQ(got, bytes) << "no text-mode translation of line ends";

  FileReader missing(in("absent.cfg"));
  EXPECT_EQ(missing.openError(),
            "open " + in("absent.cfg") + ": " + errorText(ERROR_FILE_NOT_FOUND));
  // A folder can't be opened as a file without backup semantics.
  FileReader folder(dir);
  ASSERT_TRUE(folder.openError());
  EXPECT_EQ(folder.openError()->rfind("open " + dir + ": ", 0), 0u) << *folder.openError();
  EXPECT_TRUE(folder.read(buffer, sizeof buffer).error);
}

class AppData : public testing::Test {
 protected:
  void SetUp() override { saved = environmentVariable(L"APPDATA"); }
  void TearDown() override {
    SetEnvironmentVariableW(L"APPDATA", saved ? saved->c_str() : nullptr);
  }
  std::optional<std::wstring> saved;
};

TEST_F(AppData, IsTheUserConfigDirAsGiven) {
  SetEnvironmentVariableW(L"APPDATA", L"C:\\Users\\\x0418\x0432\x0430\x043D\\AppData\\Roaming");
  UserConfigDir dir = userConfigDir();
  EXPECT_EQ(dir.error, std::nullopt);
  EXPECT_EQ(dir.path, "C:\\Users\\\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\\AppData\\Roaming");
  // A bare drive stays as it is: it names that drive's current folder.
  SetEnvironmentVariableW(L"APPDATA", L"C:");
  EXPECT_EQ(userConfigDir().path, "C:");
}

TEST_F(AppData, UnsetEmptyOrNotUnicodeIsNoFolder) {
  SetEnvironmentVariableW(L"APPDATA", nullptr);
  EXPECT_EQ(userConfigDir().error, "%AppData% is not defined");
  SetEnvironmentVariableW(L"APPDATA", L"");
  EXPECT_EQ(userConfigDir().error, "%AppData% is not defined");
  SetEnvironmentVariableW(L"APPDATA", L"C:\\x\xD800");
  UserConfigDir broken = userConfigDir();
  EXPECT_EQ(broken.path, "");
  EXPECT_EQ(broken.error, "%AppData% is not valid Unicode: C:\\x\xEF\xBF\xBD");
}

TEST(GetEnv, NamesAreCaseInsensitive) {
  SetEnvironmentVariableW(L"POSEBRIDGE_GETENV_TEST", L"\x0416");
  EXPECT_EQ(getEnv("posebridge_getenv_test"), "\xD0\x96");
  SetEnvironmentVariableW(L"POSEBRIDGE_GETENV_TEST", nullptr);
  EXPECT_EQ(getEnv("POSEBRIDGE_GETENV_TEST"), std::nullopt);
}

TEST_F(WindowsFiles, TheCurrentFolderComesBackExactly) {
  const std::optional<NativeString> start = currentFolder();
  ASSERT_TRUE(start);
  ASSERT_TRUE(setCurrentFolder(wide(dir)));
  std::optional<NativeString> here = currentFolder();
  ASSERT_TRUE(setCurrentFolder(*start));
  ASSERT_TRUE(here);
  EXPECT_EQ(toUtf8(*here), dir);
  EXPECT_FALSE(setCurrentFolder(wide(in("absent"))));
}

}  // namespace
}  // namespace posebridge::platform
