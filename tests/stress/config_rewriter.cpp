// Rewrites config.cfg through the program's own editConfig, alternating
// between two configurations, until it is killed. The crash-consistency test
// kills it at random moments and reads what is left.
//
//   config_rewriter PATH
//
// The two configurations: eight keys whose values fill about 24 KB, all "a"
// in the first and all "b" in the second, so that a torn file shows.
#include <cstdio>
#include <string>

#include "config/config.h"

namespace {

posebridge::ConfigMap filled(char letter) {
  posebridge::ConfigMap config;
  for (int i = 0; i < 8; ++i)
    config["key" + std::to_string(i)] = std::string(3000 + 100 * i, letter);
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: config_rewriter PATH\n");
    return 2;
  }
  const posebridge::ConfigMap configs[2] = {filled('a'), filled('b')};
  if (auto error = posebridge::editConfig(argv[1], configs[0])) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (unsigned long n = 1;; ++n) {
    if (auto error = posebridge::editConfig(argv[1], configs[n % 2])) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return 1;
    }
  }
}
