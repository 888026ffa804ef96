#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/windows_command_line.h"

namespace posebridge::platform {
namespace {

TEST(WindowsQuoting, ArgumentsSurviveTheStandardParser) {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"C:\\Program Files (x86)\\", "\"C:\\Program Files (x86)\\\\\""},  // trailing \ doubled
      {"C:\\dir\\file", "C:\\dir\\file"},  // backslashes alone stay as they are
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "a\\\"b"},
      {"a\\\"b", "a\\\\\\\"b"},        // a\"b: the backslash is doubled, the quote escaped
      {"x\\\\\"y", "x\\\\\\\\\\\"y"},  // two backslashes before a quote become four
      {"Start-Process -FilePath 'C:\\a b\\TrackIR5.exe'",
       "\"Start-Process -FilePath 'C:\\a b\\TrackIR5.exe'\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteWindowsArgument(c.arg), c.quoted) << c.arg;
}

TEST(WindowsQuoting, EveryShortArgumentRoundTrips) {
  // Every short string over the characters that matter to the parser.
  const std::string alphabet = "a \\\"\t";
  std::vector<std::string> args = {""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const auto& arg : args)
      if (arg.size() == static_cast<size_t>(length - 1))
        for (char c : alphabet) longer.push_back(arg + c);
    args.insert(args.end(), longer.begin(), longer.end());
  }
  for (const auto& arg : args) {
    auto words = test_support::parseCommandLine(windowsCommandLine("p", {arg, "next"}));
    EXPECT_EQ(words, (std::vector<std::string>{"p", arg, "next"})) << arg;
  }
}

TEST(WindowsQuoting, CommandLineQuotesTheProgramOnlyForBlanks) {
  EXPECT_EQ(windowsCommandLine("powershell", {"-Command", "Start-Process 'x y'"}),
            "powershell -Command \"Start-Process 'x y'\"");
  EXPECT_EQ(windowsCommandLine("C:\\Windows Apps\\tasklist.exe", {}),
            "\"C:\\Windows Apps\\tasklist.exe\"");
  EXPECT_EQ(windowsCommandLine("cmd", {"/c", "start", ""}), "cmd /c start \"\"");
}

TEST(SearchPath, EmptyEntriesAreSkippedAndQuotesDropped) {
  using Folders = std::vector<std::string>;
  struct Case {
    std::string path;
    Folders folders;
  } cases[] = {
      {"C:\\Windows\\system32;C:\\Windows", {"C:\\Windows\\system32", "C:\\Windows"}},
      // An empty entry would be the current folder to SearchPathW, where a
      // planted powershell.exe would run.
      {"C:\\bin;", {"C:\\bin"}},
      {";C:\\bin", {"C:\\bin"}},
      {"C:\\a;;C:\\b", {"C:\\a", "C:\\b"}},
      {"", {}},
      {";;;", {}},
      {"\"\"", {}},  // quoted nothing is nothing
      // Quotes are not part of the name; inside them ";" is a letter.
      {"\"C:\\Program Files\\x\";C:\\y", {"C:\\Program Files\\x", "C:\\y"}},
      {"\"C:\\odd;name\";C:\\y", {"C:\\odd;name", "C:\\y"}},
      {"C:\\half\"quoted\"\\bin", {"C:\\halfquoted\\bin"}},
      {" ;\t;C:\\z", {"C:\\z"}},  // only blanks is as empty as nothing
      {" C:\\z ", {" C:\\z "}},   // around a name they stay
  };
  for (const Case& c : cases)
    EXPECT_EQ(searchPathFolders(std::string_view(c.path)), c.folders) << c.path;
  EXPECT_EQ(searchPathFolders(std::wstring_view(L";\"C:\\Пример\";")),
            std::vector<std::wstring>{L"C:\\Пример"});
}

TEST(ProcessList, HasTasklistShape) {
  std::string text = formatProcessList(
      {{"systemd", 1}, {"TrackIR5.exe", 4242}, {"a-very-long-image-name-beyond-25", 7}});
  EXPECT_NE(text.find("\nsystemd                          1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nTrackIR5.exe                  4242\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\na-very-long-image-name-beyond-25        7\n"), std::string::npos);
}

TEST(ProcessList, ImageNameIsTheFileThatWasStarted) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view comm, exe, cmdline, name;
  } cases[] = {
      // A copy of a binary.
      {"TrackIR5.exe", "/tmp/t/TrackIR5.exe", "/tmp/t/TrackIR5.exe\0"sv, "TrackIR5.exe"},
      // A script: the exe link and argv[0] name the interpreter.
      {"TrackIR5.exe", "/usr/bin/dash", "/bin/sh\0./TrackIR5.exe\0"sv, "TrackIR5.exe"},
      // A program that renamed its argv[0] keeps its file name.
      {"opentrack.exe", "/opt/opentrack.exe", "worker\0"sv, "opentrack.exe"},
      // The kernel cuts names at 15 bytes; the rest comes from the exe link...
      {"posebridge-test", "/b/posebridge-tests", ""sv, "posebridge-tests"},
      // ...or from a script's path after its interpreter and an option.
      {"long-script-nam", "/usr/bin/python3.11", "/usr/bin/python3\0-u\0/x/long-script-name.py\0"sv,
       "long-script-name.py"},
      // A 15-byte name nothing completes stays as it is.
      {"exactly15bytes_", "", ""sv, "exactly15bytes_"},
      // Wine shows Windows paths.
      {"longer-than-15-", "", "C:\\Apps\\longer-than-15-chars.exe\0"sv, "longer-than-15-chars.exe"},
      {"", "", "/usr/lib/thing\0--flag\0"sv, "thing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(processImageName(c.comm, c.exe, c.cmdline), c.name) << c.comm;
}

}  // namespace
}  // namespace posebridge::platform
