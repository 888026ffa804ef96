#include "support/test_system.h"

#include <random>
#include <stdexcept>

namespace posebridge::test_support {

std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Path(const std::filesystem::path& path) {
  std::u8string text = path.lexically_normal().make_preferred().u8string();
  return std::string(text.begin(), text.end());
}

std::string makeScratchFolder(const std::string& prefix) {
  // A death test reruns its test in a new process, which makes a folder of
  // its own: the name must differ from the parent's.
  std::random_device seed;
  std::mt19937_64 random(seed() ^ processId());
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder = temp / fsPath(prefix + std::to_string(random() % 1000000000));
    if (std::filesystem::create_directory(folder)) return utf8Path(folder);
  }
  throw std::runtime_error("no scratch folder could be made for " + prefix);
}

}  // namespace posebridge::test_support
