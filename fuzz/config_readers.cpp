// The two configuration readers against a plain model of the line format,
// and a rewrite read back. The input is the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

using namespace posebridge;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string gPath;

// The lines as the format defines them: split at line feeds, one carriage
// return before a line feed or at the end dropped, no line after a final
// line feed.
std::vector<std::string_view> modelLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Both readers find the file through the user configuration directory. A
  // memory file system keeps the rewrite's sync from setting the pace.
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR")) base = tmp;
  if (access("/dev/shm", W_OK) == 0) base = "/dev/shm";
  std::string dir = base + "/posebridge-fuzz-XXXXXX";
  check(mkdtemp(dir.data()) != nullptr);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  check(mkdir((dir + "/Posebridge").c_str(), 0700) == 0);
  gPath = appDataConfigPath();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A line over the limit ends the program by design; leave that to the
  // unit tests. The limit counts a carriage return before the line feed.
  for (size_t start = 0; start <= text.size();) {
    size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) feed = text.size();
    if (feed - start > 65535) return -1;
    start = feed + 1;
  }
  std::vector<std::string_view> lines = modelLines(text);
  { std::ofstream(gPath, std::ios::binary | std::ios::trunc).write(text.data(), text.size()); }

  ConfigMap expected;
  for (std::string_view line : lines) {
    size_t equals = line.find('=');
    if (equals == std::string_view::npos || line.find('=', equals + 1) != std::string_view::npos)
      continue;
    expected[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
  }
  ConfigMap read = ReadConfig(gPath);
  check(read == expected);

  // getConfigPath: the rest of the first line that starts with key "=".
  std::vector<std::string> keys = {"host", "port", "trackir_path", ""};
  if (!lines.empty()) keys.emplace_back(lines.front().substr(0, lines.front().find('=')));
  for (const std::string& key : keys) {
    std::string want;
    for (std::string_view line : lines) {
      if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
        want = std::string(line.substr(key.size() + 1));
        break;
      }
    }
    check(getConfigPath(key) == want);
  }

  // A rewrite reads back as the same map, unless a value ends in a carriage
  // return, which the line format cannot carry.
  for (const auto& [key, value] : read)
    if (!value.empty() && value.back() == '\r') return 0;
  check(!editConfig(gPath, read).has_value());
  check(ReadConfig(gPath) == read);
  return 0;
}
