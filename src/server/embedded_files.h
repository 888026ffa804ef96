#pragma once

#include <span>
#include <string_view>

namespace posebridge {

// One file of the console page, compiled into the executable.
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};

// Every compiled-in file, in ascending byte order of the names. The source
// that defines this is generated from the web folder at build time.
std::span<const EmbeddedFile> embeddedFiles();

}  // namespace posebridge
