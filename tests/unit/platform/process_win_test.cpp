#include <windows.h>

#include "platform/process.h"
// After windows.h, whose types it uses.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "support/test_system.h"

namespace posebridge::platform {
namespace {

// The words that Windows' own parser reads from a command line.
std::vector<std::string> systemParse(const std::string& commandLine) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(toUtf16(commandLine)->c_str(), &count);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(*toUtf8(words[i]));
  LocalFree(words);
  return result;
}

TEST(WindowsCommandLine, TheSystemsParserGivesEveryArgumentBack) {
  // Every short string over the characters that matter to the parser.
  const std::string alphabet = "a \\\"\t";
  std::vector<std::string> args = {""};
  for (std::size_t length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const auto& arg : args)
      if (arg.size() == length - 1)
        for (char c : alphabet) longer.push_back(arg + c);
    args.insert(args.end(), longer.begin(), longer.end());
  }
  for (const std::string& arg : args) {
    const std::string line = windowsCommandLine("p", {arg, "next"});
    EXPECT_EQ(systemParse(line), (std::vector<std::string>{"p", arg, "next"})) << line;
  }
}

TEST(WindowsCommandLine, TheProgramAndLaunchCommandsReadAsMeant) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"C:\\Program Files (x86)\\Windows PowerShell\\powershell.exe",
       {"-Command",
        "Start-Process -FilePath 'C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\\"
        "TrackIR5.exe'"}},
      {"C:\\Windows\\system32\\cmd.exe", {"/c", "start", "http://localhost:8000/auth.html"}},
      {"C:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B\\tasklist.exe", {}},
      {"C:\\tools\\p.exe", {"C:\\a b\\", "say \"hi\"", ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = {c.program};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(systemParse(windowsCommandLine(c.program, c.args)), expected) << c.program;
  }
}

// Runs copies of this test program as the child, looked up on PATH from a
// folder with a Cyrillic name.
class Launching : public testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::makeScratchFolder(
        "posebridge-\xD0\x97\xD0\xB0\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA-");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::filesystem::copy_file(self, test_support::fsPath(dir + "\\posebridge-probe.exe"));
    savedPath = environmentVariable(L"PATH").value_or(L"");
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"PATH", savedPath.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(test_support::fsPath(dir), ignored);
  }
  void setPath(const std::wstring& value) { SetEnvironmentVariableW(L"PATH", value.c_str()); }

  std::string dir;
  std::wstring savedPath;
};

TEST_F(Launching, FindsTheProgramOnPathAndCapturesWhatItWrites) {
  setPath(*toUtf16(dir) + L";" + savedPath);
  CapturedRun run = runAndCapture(
      "posebridge-probe", {"--gtest_list_tests", "--gtest_filter=Launching.FindsTheProgram*"});
  ASSERT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("FindsTheProgramOnPathAndCapturesWhatItWrites"), std::string::npos)
      << run.output;
}

TEST(LaunchingCmd, GivesTheExitStatusAndTheOutputAsWritten) {
  // cmd is found on PATH in the system folder; its argument is quoted whole
  // and cmd takes the quotes off again.
  CapturedRun run = runAndCapture("cmd", {"/c", "echo one& exit 3"});
  ASSERT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.output, "one\r\n");
}

TEST_F(Launching, AnEmptyPathEntryIsNotTheCurrentFolder) {
  // The probe sits in the current folder only; PATH has an empty entry,
  // which Windows' own search would take for the current folder.
  const std::optional<NativeString> start = currentFolder();
  ASSERT_TRUE(setCurrentFolder(*toUtf16(dir)));
  setPath(L";" + savedPath + L";");
  std::optional<std::string> error = startDetached("posebridge-probe", {"--gtest_list_tests"});
  CapturedRun run = runAndCapture("posebridge-probe", {"--gtest_list_tests"});
  setCurrentFolder(*start);
  EXPECT_EQ(error, "exec: \"posebridge-probe\": executable file not found in %PATH%");
  EXPECT_EQ(run.error, error);
}

TEST_F(Launching, APathWithAFolderIsUsedAsGiven) {
  CapturedRun run = runAndCapture(dir + "\\posebridge-probe.exe", {"--gtest_list_tests"});
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.exitStatus, 0);
  CapturedRun missing = runAndCapture(dir + "\\absent.exe", {});
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->rfind("exec: \"" + dir + "\\absent.exe\": ", 0), 0u) << *missing.error;
}

}  // namespace
}  // namespace posebridge::platform
