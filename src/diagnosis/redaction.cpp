#include "diagnosis/redaction.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

#include "base/case_fold.h"

namespace posebridge {
namespace {

bool isSeparator(char32_t point) {
  return point == '/' || point == '\\';
}

// A letter or digit, a name's own character: ASCII ones and everything past
// ASCII, where a name may go on in another alphabet.
bool isNameCharacter(char32_t point) {
  return (point >= '0' && point <= '9') || (point >= 'a' && point <= 'z') ||
         (point >= 'A' && point <= 'Z') || point >= 0x80;
}

bool isHostCharacter(char32_t point) {
  return isNameCharacter(point) || point == '-' || point == '_' || point == '.';
}

enum class Kind { path, name, host };

struct Pattern {
  std::u32string folded;
  std::string standIn;
  Kind kind;
};

// Where a match of `pattern` at `at` in `text` ends, or 0 when there is
// none. A path's separator matches a run of either separator.
std::size_t matchAt(const std::u32string& text, std::size_t at, const Pattern& pattern) {
  std::size_t i = at;
  for (char32_t wanted : pattern.folded) {
    if (i >= text.size()) return 0;
    if (pattern.kind == Kind::path && isSeparator(wanted)) {
      if (!isSeparator(text[i])) return 0;
      while (i < text.size() && isSeparator(text[i])) ++i;
      continue;
    }
    if (text[i] != wanted) return 0;
    ++i;
  }
  // A folder's last name, and a host, must end where the match does:
  // C:\Users\ivan is no part of C:\Users\ivanova.
  if (pattern.kind == Kind::path && i < text.size() && isNameCharacter(text[i])) return 0;
  if (pattern.kind == Kind::host) {
    if (i < text.size() && isHostCharacter(text[i])) return 0;
    if (at > 0 && isHostCharacter(text[at - 1])) return 0;
  }
  return i;
}

std::u32string foldedForm(std::string_view text, Kind kind) {
  std::u32string folded = foldCase(text).points;
  if (kind == Kind::path) {
    while (!folded.empty() && isSeparator(folded.back())) folded.pop_back();
  }
  return folded;
}

// A folder too short to be a profile ("/", "C:\") would take every path
// with it.
bool isRoot(const std::u32string& folded) {
  return folded.size() <= 2;
}

}  // namespace

bool isAddressLiteral(std::string_view host) {
  std::string text(host);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  if (text.find(':') != std::string::npos) return true;  // IPv6, a zone perhaps
  boost::system::error_code error;
  boost::asio::ip::make_address_v4(text, error);
  return !error;
}

std::string redact(std::string_view text, const Redaction& redaction) {
  std::vector<Pattern> patterns;
  auto add = [&](const std::string& needle, const std::string& standIn, Kind kind) {
    std::u32string folded = foldedForm(needle, kind);
    if (folded.empty() || (kind == Kind::path && isRoot(folded))) return;
    patterns.push_back({std::move(folded), standIn, kind});
  };
  for (const std::string& folder : redaction.profileFolders)
    add(folder, redaction.profileStandIn, Kind::path);
  // A longer form first, where one begins with another.
  std::stable_sort(patterns.begin(), patterns.end(), [](const Pattern& a, const Pattern& b) {
    return a.folded.size() > b.folded.size();
  });
  const std::size_t names = patterns.size();
  for (const std::string& name : redaction.userNames) add(name, "[username]", Kind::name);
  for (const std::string& name : redaction.computerNames) add(name, "[pc-name]", Kind::name);
  std::stable_sort(
      patterns.begin() + static_cast<std::ptrdiff_t>(names), patterns.end(),
      [](const Pattern& a, const Pattern& b) { return a.folded.size() > b.folded.size(); });
  if (!equalsFolded(redaction.host, "localhost") && !isAddressLiteral(redaction.host))
    add(redaction.host, "[host]", Kind::host);

  const FoldedText folded = foldCase(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copiedUpTo = 0;  // a byte offset of `text`
  for (std::size_t i = 0; i < folded.points.size();) {
    std::size_t end = 0;
    const Pattern* found = nullptr;
    for (const Pattern& pattern : patterns) {
      end = matchAt(folded.points, i, pattern);
      if (end != 0) {
        found = &pattern;
        break;
      }
    }
    if (found == nullptr) {
      ++i;
      continue;
    }
    out.append(text.substr(copiedUpTo, folded.starts[i] - copiedUpTo));
    out += found->standIn;
    copiedUpTo = folded.starts[end];
    i = end;
  }
  out.append(text.substr(copiedUpTo));
  return out;
}

Redaction redactionFor(const platform::UserIdentity& identity, const std::string& host) {
  return {identity.profileFolders, identity.profileStandIn, identity.userNames,
          identity.computerNames, host};
}

}  // namespace posebridge
