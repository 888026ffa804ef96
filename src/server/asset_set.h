#pragma once

#include <span>
#include <string_view>

#include "server/embedded_files.h"

namespace posebridge {

// The console page's files, read-only, looked up by name.
class AssetSet {
 public:
  explicit AssetSet(std::span<const EmbeddedFile> files) : files_(files) {}

  const EmbeddedFile* find(std::string_view name) const;
  // In ascending byte order of the names.
  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

// The compiled-in asset set. Throws std::runtime_error when it is unusable
// (a file of the page is missing).
AssetSet prepareAssetSet();

}  // namespace posebridge
