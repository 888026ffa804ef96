#include "programs/launch_command.h"

#include "platform/paths.h"

namespace posebridge {

std::string powerShellLiteral(std::string_view text) {
  // U+2018 to U+201B in UTF-8: E2 80 98 to E2 80 9B.
  auto quoteAt = [&](size_t i) -> size_t {
    if (text[i] == '\'') return 1;
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x80) {
      unsigned char last = static_cast<unsigned char>(text[i + 2]);
      if (last >= 0x98 && last <= 0x9B) return 3;
    }
    return 0;
  };
  std::string literal = "'";
  for (size_t i = 0; i < text.size();) {
    size_t quote = quoteAt(i);
    if (quote == 0) {
      literal.push_back(text[i++]);
      continue;
    }
    // A doubled quote stands for itself inside the literal.
    std::string_view mark = text.substr(i, quote);
    literal.append(mark).append(mark);
    i += quote;
  }
  literal.push_back('\'');
  return literal;
}

std::string wildcardEscaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '`') escaped.push_back('`');
    escaped.push_back(c);
  }
  return escaped;
}

platform::Command powerShellStart(std::string_view executable) {
  using platform::PathStyle;
  std::string folder = platform::parentFolder(platform::cleanPath(executable, PathStyle::windows),
                                              PathStyle::windows);
  // -FilePath is looked up as a command: a rooted path to a file that is
  // there is taken as it stands, and an escaped one would be a file of
  // another name. -WorkingDirectory is resolved as a wildcard pattern. The
  // reason goes out as UTF-8 bytes, whatever the console's code page.
  std::string command = "try { Start-Process -FilePath " + powerShellLiteral(executable) +
                        " -WorkingDirectory " + powerShellLiteral(wildcardEscaped(folder)) +
                        " -ErrorAction Stop } catch { "
                        "$m = [Text.Encoding]::UTF8.GetBytes($_.Exception.Message); "
                        "$e = [Console]::OpenStandardError(); $e.Write($m, 0, $m.Length); "
                        "exit 1 }";
  // Without -NoProfile every launch would run the user's profile first, and
  // a profile that asks something would hang the launch without
  // -NonInteractive.
  return {"powershell", {"-NoProfile", "-NonInteractive", "-Command", std::move(command)}};
}

namespace {

// The length of the UTF-8 sequence that `lead` starts; 0 for a byte that
// continues one.
size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string launcherFailure(std::string_view errorOutput, int exitStatus) {
  std::string_view text = errorOutput.substr(0, kLauncherErrorLimit);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // The limit may fall inside a character: that character goes.
  size_t back = 0;
  while (back < 3 && back < text.size() &&
         sequenceLength(static_cast<unsigned char>(text[text.size() - 1 - back])) == 0)
    ++back;
  if (back < text.size()) {
    size_t lead = text.size() - 1 - back;
    size_t length = sequenceLength(static_cast<unsigned char>(text[lead]));
    if (length > back + 1) text = text.substr(0, lead);
  }
  // One console line, one reply line.
  std::string line;
  for (char c : text) {
    bool blank = c == '\r' || c == '\n' || c == '\t' || c == ' ';
    if (!blank) {
      line.push_back(c);
    } else if (!line.empty() && line.back() != ' ') {
      line.push_back(' ');
    }
  }
  if (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.empty()) line = "PowerShell ended with exit status " + std::to_string(exitStatus);
  return line;
}

}  // namespace posebridge
