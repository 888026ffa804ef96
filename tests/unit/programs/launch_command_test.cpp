#include "programs/launch_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/trackir_folder.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/windows_command_line.h"

namespace posebridge {
namespace {

bool isSingleQuote(const std::string& text, size_t i, size_t* length) {
  if (text[i] == '\'') return *length = 1, true;
  if (i + 2 < text.size() && text.compare(i, 2, "\xE2\x80") == 0 &&
      static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
      static_cast<unsigned char>(text[i + 2]) <= 0x9B)
    return *length = 3, true;
  return false;
}

// Reads a PowerShell single-quoted literal at `at`: its value, with `at`
// moved past the closing quote; nothing when none starts there or it never
// closes.
std::optional<std::string> readLiteral(const std::string& command, size_t& at) {
  size_t i = at, quote = 0;
  if (i >= command.size() || !isSingleQuote(command, i, &quote)) return std::nullopt;
  i += quote;
  std::string value;
  while (i < command.size()) {
    if (isSingleQuote(command, i, &quote)) {
      size_t next = 0;
      if (i + quote < command.size() && isSingleQuote(command, i + quote, &next)) {
        value.append(command, i, quote);  // a doubled quote is one quote
        i += quote + next;
        continue;
      }
      at = i + quote;
      return value;
    }
    value.push_back(command[i++]);
  }
  return std::nullopt;
}

const std::string kHead = "try { Start-Process -FilePath ";
const std::string kMiddle = " -WorkingDirectory ";
const std::string kTail =
    " -ErrorAction Stop } catch { "
    "$m = [Text.Encoding]::UTF8.GetBytes($_.Exception.Message); "
    "$e = [Console]::OpenStandardError(); $e.Write($m, 0, $m.Length); exit 1 }";

struct StartProcessCall {
  std::string filePath, workingDirectory;
};

// Reads a command of exactly the launch's shape: the two literals' values,
// or nothing when anything else is in the text.
std::optional<StartProcessCall> readStartProcess(const std::string& command) {
  if (command.compare(0, kHead.size(), kHead) != 0) return std::nullopt;
  size_t at = kHead.size();
  auto filePath = readLiteral(command, at);
  if (!filePath || command.compare(at, kMiddle.size(), kMiddle) != 0) return std::nullopt;
  at += kMiddle.size();
  auto folder = readLiteral(command, at);
  if (!folder || command.substr(at) != kTail) return std::nullopt;
  return StartProcessCall{*filePath, *folder};
}

// What PowerShell's wildcard reader makes of a pattern that should match
// only itself: the literal text, or nothing when a wildcard is left
// unescaped. A backtick takes the next character as it is.
std::optional<std::string> patternLiteral(const std::string& pattern) {
  std::string literal;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '`' && i + 1 < pattern.size()) {
      literal.push_back(pattern[++i]);
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '`') {
      return std::nullopt;
    } else {
      literal.push_back(c);
    }
  }
  return literal;
}

TEST(LaunchCommand, PowerShellLiteralDoublesEverySingleQuote) {
  struct Case {
    std::string text, literal;
  } cases[] = {
      {"C:\\Program Files (x86)\\NaturalPoint\\TrackIR5",
       "'C:\\Program Files (x86)\\NaturalPoint\\TrackIR5'"},
      {"", "''"},
      {"it's", "'it''s'"},
      {"''", "''''''"},
      {"a\xE2\x80\x98"
       "b\xE2\x80\x99"
       "c\xE2\x80\x9A"
       "d\xE2\x80\x9B"
       "e",
       "'a\xE2\x80\x98\xE2\x80\x98"
       "b\xE2\x80\x99\xE2\x80\x99"
       "c\xE2\x80\x9A\xE2\x80\x9A"
       "d\xE2\x80\x9B\xE2\x80\x9B"
       "e'"},
      // Double quotes (U+201C) and the rest stay as they are.
      {"\xE2\x80\x9C$(x)`n\"$env:X", "'\xE2\x80\x9C$(x)`n\"$env:X'"},
      {"Пример", "'Пример'"},
  };
  for (const auto& c : cases) EXPECT_EQ(powerShellLiteral(c.text), c.literal) << c.text;
}

TEST(LaunchCommand, WildcardEscapedAsCurrentPowerShellEscapes) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"C:\\Program Files (x86)\\NaturalPoint", "C:\\Program Files (x86)\\NaturalPoint"},
      {"C:\\Games [2024]\\ot", "C:\\Games `[2024`]\\ot"},
      {"a*b?c", "a`*b`?c"},
      // A lone backtick would escape the character after it.
      {"C:\\it`s", "C:\\it``s"},
      {"tail`", "tail``"},
      {"``[", "`````["},
      {"$x 'q' Пример", "$x 'q' Пример"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcardEscaped(c.text), c.escaped) << c.text;
    EXPECT_EQ(patternLiteral(wildcardEscaped(c.text)), c.text) << c.text;
  }
}

// The whole text PowerShell runs, for the folders that trip it up: "[" and
// "]" are wildcards to -WorkingDirectory, "'" ends a literal, "$" and "`"
// would expand inside double quotes, and neither a space nor a Cyrillic
// letter may split or mangle the path. -FilePath takes the path as it
// stands.
TEST(LaunchCommand, CommandTexts) {
  struct Case {
    std::string executable, filePath, workingDirectory;
  } cases[] = {
      {"C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\\TrackIR5.exe",
       "'C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\\TrackIR5.exe'",
       "'C:\\Program Files (x86)\\NaturalPoint\\TrackIR5'"},
      {"C:\\Игры\\opentrack [2023.3]\\opentrack.exe",
       "'C:\\Игры\\opentrack [2023.3]\\opentrack.exe'", "'C:\\Игры\\opentrack `[2023.3`]'"},
      {"C:\\Users\\O'Brien\\$ot\\opentrack.exe", "'C:\\Users\\O''Brien\\$ot\\opentrack.exe'",
       "'C:\\Users\\O''Brien\\$ot'"},
      {"D:\\a`b $(x)\\TrackIR5.exe", "'D:\\a`b $(x)\\TrackIR5.exe'", "'D:\\a``b $(x)'"},
      {"C:\\Пример ]['$`\\ot.exe", "'C:\\Пример ][''$`\\ot.exe'", "'C:\\Пример `]`[''$``'"},
      {"C:\\a\xE2\x80\x99"
       "b\\x.exe",
       "'C:\\a\xE2\x80\x99\xE2\x80\x99"
       "b\\x.exe'",
       "'C:\\a\xE2\x80\x99\xE2\x80\x99"
       "b'"},
      // The folder is the file's, by Windows' own reading of the path.
      {"C:\\opentrack.exe", "'C:\\opentrack.exe'", "'C:\\'"},
      {"C:/Games/ot//opentrack.exe", "'C:/Games/ot//opentrack.exe'", "'C:\\Games\\ot'"},
      {"\\\\pc\\share\\ot\\opentrack.exe", "'\\\\pc\\share\\ot\\opentrack.exe'",
       "'\\\\pc\\share\\ot'"},
  };
  for (const auto& c : cases) {
    platform::Command command = powerShellStart(c.executable);
    EXPECT_EQ(command.program, "powershell");
    ASSERT_EQ(command.args.size(), 4u);
    EXPECT_EQ(command.args[0], "-NoProfile");
    EXPECT_EQ(command.args[1], "-NonInteractive");
    EXPECT_EQ(command.args[2], "-Command");
    EXPECT_EQ(command.args[3], kHead + c.filePath + kMiddle + c.workingDirectory + kTail)
        << c.executable;
    // Each reaches PowerShell as it is.
    EXPECT_EQ(
        test_support::parseCommandLine(platform::windowsCommandLine(command.program, command.args)),
        (std::vector<std::string>{"powershell", "-NoProfile", "-NonInteractive", "-Command",
                                  command.args[3]}));
  }
}

// Whatever a configured path holds, PowerShell gets one command that starts
// exactly that path in its folder, and nothing else.
TEST(LaunchCommand, HostilePathsStayOnePath) {
  const std::vector<std::string> paths = {
      "C:\\a'; Start-Process calc; '",
      "C:\\a\xE2\x80\x99; calc; \xE2\x80\x98",
      "C:\\$(Start-Process calc)",
      "C:\\${env:COMSPEC}\\$x",
      "C:\\a`\"; calc",
      "C:\\a\"; calc; \"",
      "C:\\a & calc",
      "C:\\a ; calc |x",
      "C:\\[x]\\`[y`]\\*",
      "C:\\a } catch { calc } try {",
      "C:\\tail\\",
      "C:\\tail\\\\\"",
      "C:\\line\nbreak",
      " \t",
  };
  for (const auto& path : paths) {
    for (const std::string& target : {trackIRExecutable(path, '\\'), path}) {
      platform::Command command = powerShellStart(target);
      ASSERT_EQ(command.args.size(), 4u);
      auto call = readStartProcess(command.args[3]);
      ASSERT_TRUE(call) << command.args[3];
      EXPECT_EQ(call->filePath, target);
      std::string folder = platform::parentFolder(
          platform::cleanPath(target, platform::PathStyle::windows), platform::PathStyle::windows);
      EXPECT_EQ(patternLiteral(call->workingDirectory), folder) << call->workingDirectory;
      std::vector<std::string> words = test_support::parseCommandLine(
          platform::windowsCommandLine(command.program, command.args));
      EXPECT_EQ(words, (std::vector<std::string>{"powershell", "-NoProfile", "-NonInteractive",
                                                 "-Command", command.args[3]}))
          << target;
    }
  }
}

TEST(LaunchCommand, LauncherFailureIsOneLineOfWhatPowerShellSaid) {
  const std::string nearlyFull(kLauncherErrorLimit - 1, 'x');
  struct Case {
    std::string output;
    int status;
    std::string failure;
  } cases[] = {
      {"This command cannot be run due to the error: The operation was canceled by the user.\r\n",
       1, "This command cannot be run due to the error: The operation was canceled by the user."},
      {"\xEF\xBB\xBFЭто не программа\r\n", 1, "Это не программа"},
      {"two\r\n\r\nlines\tand  tabs \n", 1, "two lines and tabs"},
      {"", 1, "PowerShell ended with exit status 1"},
      {" \r\n", -1073741510, "PowerShell ended with exit status -1073741510"},
      // The limit falls inside "Ж", two bytes long: the half goes.
      {nearlyFull + "Ж", 1, nearlyFull},
      {nearlyFull + "y" + "more", 1, nearlyFull + "y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(launcherFailure(c.output, c.status), c.failure) << c.output.substr(0, 40);
}

}  // namespace
}  // namespace posebridge
