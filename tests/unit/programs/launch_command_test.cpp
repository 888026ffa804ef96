#include "programs/launch_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/trackir_folder.h"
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

// Reads a PowerShell command of the form `Start-Process -FilePath '<...>'`:
// the literal's value when the text is exactly that and nothing follows the
// closing quote.
std::optional<std::string> startProcessTarget(const std::string& command) {
  const std::string head = "Start-Process -FilePath ";
  if (command.compare(0, head.size(), head) != 0) return std::nullopt;
  size_t i = head.size(), quote = 0;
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
      return i + quote == command.size() ? std::optional(value) : std::nullopt;
    }
    value.push_back(command[i++]);
  }
  return std::nullopt;  // never closed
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

TEST(LaunchCommand, DefaultTrackIRFolderOnWindows) {
  std::string folder = "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5";
  platform::Command command = powerShellStart(trackIRExecutable(folder, '\\'));
  EXPECT_EQ(command.program, "powershell");
  ASSERT_EQ(command.args.size(), 2u);
  EXPECT_EQ(command.args[0], "-Command");
  EXPECT_EQ(command.args[1],
            "Start-Process -FilePath "
            "'C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\\TrackIR5.exe'");
  EXPECT_EQ(platform::windowsCommandLine(command.program, command.args),
            "powershell -Command \"Start-Process -FilePath "
            "'C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\\TrackIR5.exe'\"");
}

// Whatever a configured path holds, PowerShell gets one command that starts
// exactly that path, and nothing else.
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
      "C:\\tail\\",
      "C:\\tail\\\\\"",
      "C:\\line\nbreak",
      " \t",
  };
  for (const auto& path : paths) {
    for (const std::string& target : {trackIRExecutable(path, '\\'), path}) {
      platform::Command command = powerShellStart(target);
      ASSERT_EQ(command.args.size(), 2u);
      EXPECT_EQ(startProcessTarget(command.args[1]), target) << command.args[1];
      std::vector<std::string> words = test_support::parseCommandLine(
          platform::windowsCommandLine(command.program, command.args));
      EXPECT_EQ(words, (std::vector<std::string>{"powershell", "-Command", command.args[1]}))
          << target;
    }
  }
}

}  // namespace
}  // namespace posebridge
