#include "server/asset_set.h"

#include <array>
#include <stdexcept>
#include <string>

namespace posebridge {
namespace {

using namespace std::string_view_literals;

// Every file that the console page and the exit page use. The build embeds
// whatever page files the web folder holds; these must be among them. One
// name a line, so that a new file is a line of its own.
// clang-format off
constexpr std::array kPageFiles = {
    "arrow.png"sv,
    "auth.html"sv,
    "auth.js"sv,
    "background.png"sv,
    "bridge_view.js"sv,
    "buttons.js"sv,
    "diagnosis_view.js"sv,
    "exit.html"sv,
    "health_line.js"sv,
    "language.js"sv,
    "launch_failure.js"sv,
    "log_view.js"sv,
    "logo.png"sv,
    "message.js"sv,
    "opentrack-start.png"sv,
    "opentrack-stop.png"sv,
    "opentrack.png"sv,
    "opentrack_copies.js"sv,
    "pose_view.js"sv,
    "program_gone.js"sv,
    "report.js"sv,
    "settings.js"sv,
    "setup.js"sv,
    "start_everything.js"sv,
    "stop.png"sv,
    "style.css"sv,
    "trackir-start.png"sv,
    "trackir-stop.png"sv,
    "trackir.png"sv,
};
// clang-format on

}  // namespace

const EmbeddedFile* AssetSet::find(std::string_view name) const {
  for (const EmbeddedFile& file : files_)
    if (file.name == name) return &file;
  return nullptr;
}

AssetSet prepareAssetSet(std::span<const EmbeddedFile> files) {
  AssetSet assets(files);
  for (std::string_view name : kPageFiles)
    if (!assets.find(name))
      throw std::runtime_error("open " + std::string(name) + ": file does not exist");
  return assets;
}

AssetSet prepareAssetSet() {
  return prepareAssetSet(embeddedFiles());
}

}  // namespace posebridge
