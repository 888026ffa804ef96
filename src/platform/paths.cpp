#include "platform/paths.h"

#include <vector>

namespace posebridge::platform {

namespace {

bool isSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

char separatorOf(PathStyle style) {
  return style == PathStyle::windows ? '\\' : '/';
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The drive ("C:") or share ("\\host\share") that starts a Windows path.
size_t volumeLength(std::string_view path, PathStyle style) {
  if (style != PathStyle::windows) return 0;
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) return 2;
  if (path.size() >= 3 && isSeparator(path[0], style) && isSeparator(path[1], style) &&
      !isSeparator(path[2], style)) {
    size_t host = path.find_first_of("\\/", 2);
    if (host == std::string_view::npos) return path.size();
    size_t share = path.find_first_of("\\/", host + 1);
    return share == std::string_view::npos ? path.size() : share;
  }
  return 0;
}

}  // namespace

std::string cleanPath(std::string_view path, PathStyle style) {
  const char sep = separatorOf(style);
  size_t volume = volumeLength(path, style);
  std::string prefix(path.substr(0, volume));
  if (style == PathStyle::windows)
    for (char& c : prefix)
      if (c == '/') c = sep;
  std::string_view rest = path.substr(volume);
  if (rest.empty()) return (volume > 2) ? prefix : prefix + ".";

  bool rooted = isSeparator(rest[0], style);
  std::vector<std::string_view> kept;
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t end = pos;
    while (end < rest.size() && !isSeparator(rest[end], style)) ++end;
    std::string_view element = rest.substr(pos, end - pos);
    pos = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
      }
      continue;
    }
    kept.push_back(element);
  }

  std::string out = prefix;
  if (rooted) out += sep;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += sep;
    out.append(kept[i]);
  }
  if (out.size() == prefix.size()) out += '.';
  return out;
}

std::string joinPath(std::string_view base, std::string_view name, PathStyle style) {
  if (base.empty()) return name.empty() ? std::string() : cleanPath(name, style);
  if (name.empty()) return cleanPath(base, style);
  std::string joined(base);
  char last = joined.back();
  if (isSeparator(last, style)) {
    // Leading separators of the name would turn "\" + "\x" into a share.
    while (!name.empty() && isSeparator(name.front(), style)) name.remove_prefix(1);
  } else if (!(style == PathStyle::windows && last == ':')) {
    joined += separatorOf(style);
  }
  joined.append(name);
  return cleanPath(joined, style);
}

std::string parentFolder(std::string_view path, PathStyle style) {
  size_t volume = volumeLength(path, style);
  size_t last = std::string_view::npos;
  for (size_t i = path.size(); i > volume; --i) {
    if (isSeparator(path[i - 1], style)) {
      last = i - 1;
      break;
    }
  }
  if (last == std::string_view::npos) return volume > 0 ? std::string(path.substr(0, volume)) : ".";
  if (last == volume) return std::string(path.substr(0, volume + 1));  // the root
  return std::string(path.substr(0, last));
}

std::string_view fileName(std::string_view path, PathStyle style) {
  size_t start = volumeLength(path, style);
  for (size_t i = path.size(); i > start; --i)
    if (isSeparator(path[i - 1], style)) return path.substr(i);
  return path.substr(start);
}

}  // namespace posebridge::platform
