#pragma once

#include <span>
#include <string_view>

#include "server/embedded_files.h"

namespace posebridge {

// The console page's files, read-only, looked up by name.
class AssetSet {
 public:
  explicit AssetSet(std::span<const EmbeddedFile> files) : files_(files) {}

  // The file of that exact name, or null.
  const EmbeddedFile* find(std::string_view name) const;
  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

// The compiled-in asset set. Throws std::runtime_error when it is unusable
// (a file of the page is missing).
AssetSet prepareAssetSet();
// The same check over any set of files.
AssetSet prepareAssetSet(std::span<const EmbeddedFile> files);

}  // namespace posebridge
