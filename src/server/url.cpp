#include "server/url.h"

namespace posebridge {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHexDigits[c >> 4]);
  out.push_back(kHexDigits[c & 15]);
}

std::optional<std::string> unescape(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Characters that stay unescaped in a URL path.
bool keptInPath(char c) {
  return isAlpha(c) || isDigit(c) ||
         std::string_view("-_.~$&+,/:;=@").find(c) != std::string_view::npos;
}

// "scheme:" in front of an absolute-form target; its length, or 0.
std::size_t schemeLength(std::string_view target) {
  if (target.empty() || !isAlpha(target[0])) return 0;
  for (std::size_t i = 1; i < target.size(); ++i) {
    char c = target[i];
    if (c == ':') return i;
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool splitPathAndQuery(std::string_view rest, RequestTarget& out) {
  std::string_view rawPath = rest;
  if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
    rawPath = rest.substr(0, q);
    out.rawQuery = std::string(rest.substr(q + 1));
  }
  auto path = unescapeUrlPath(rawPath);
  if (!path) return false;
  out.path = std::move(*path);
  return true;
}

}  // namespace

std::optional<std::string> unescapeUrlPath(std::string_view text) {
  return unescape(text, false);
}

std::optional<std::string> unescapeQueryComponent(std::string_view text) {
  return unescape(text, true);
}

std::optional<RequestTarget> parseTarget(std::string_view target, std::string_view method) {
  RequestTarget out;
  if (target == "*") {
    out.path = "*";
    return out;
  }
  if (method == "CONNECT" && !target.empty() && target[0] != '/') {
    out.authority = std::string(target);
    return out;
  }
  if (!target.empty() && target[0] == '/') {
    if (!splitPathAndQuery(target, out)) return std::nullopt;
    return out;
  }
  std::size_t scheme = schemeLength(target);
  if (scheme == 0) return std::nullopt;
  std::string_view rest = target.substr(scheme + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?");
    if (end == std::string_view::npos) end = rest.size();
    out.authority = std::string(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  if (!splitPathAndQuery(rest, out)) return std::nullopt;
  return out;
}

std::optional<std::string> findQueryValue(std::string_view rawQuery, std::string_view key) {
  while (!rawQuery.empty()) {
    std::size_t amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    auto name = unescapeQueryComponent(pair.substr(0, eq));
    if (!name || *name != key) continue;
    auto value = unescapeQueryComponent(eq == std::string_view::npos ? std::string_view()
                                                                     : pair.substr(eq + 1));
    if (value) return value;
  }
  return std::nullopt;
}

std::string escapeUrlPath(std::string_view path) {
  std::string out;
  std::size_t firstSlash = path.find('/');
  std::string_view firstSegment = path.substr(0, firstSlash);
  if (firstSegment.find(':') != std::string_view::npos) out = "./";
  for (char c : path) {
    if (keptInPath(c))
      out.push_back(c);
    else
      appendEscaped(out, static_cast<unsigned char>(c));
  }
  return out;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string hexEscapeNonAscii(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80)
      appendEscaped(out, byte);
    else
      out.push_back(c);
  }
  return out;
}

std::string cleanUrlPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  // Length of `out` that ".." may not back up past.
  std::size_t dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != '/') out.pop_back();
        // Drop the separator before the removed segment, unless it is the root.
        if (out.size() > dotdot && out.back() == '/') out.pop_back();
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      while (r < n && path[r] != '/') out.push_back(path[r++]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string cleanRequestUrlPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string rooted;
  if (path[0] != '/') rooted.push_back('/');
  rooted.append(path);
  std::string cleaned = cleanUrlPath(rooted);
  if (rooted.back() == '/' && cleaned != "/") cleaned.push_back('/');
  return cleaned;
}

}  // namespace posebridge
