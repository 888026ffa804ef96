#include "programs/launch_command.h"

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

platform::Command powerShellStart(std::string_view executable) {
  return {"powershell", {"-Command", "Start-Process -FilePath " + powerShellLiteral(executable)}};
}

}  // namespace posebridge
