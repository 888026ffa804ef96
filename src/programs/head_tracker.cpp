#include "programs/head_tracker.h"

#include <algorithm>

#include "base/case_fold.h"

namespace posebridge {
namespace {

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

std::string comparableFolder(std::string_view folder) {
  std::string comparable(folder);
  std::replace(comparable.begin(), comparable.end(), '/', '\\');
  while (!comparable.empty() && comparable.back() == '\\') comparable.pop_back();
  return comparable;
}

bool sameFolder(std::string_view a, std::string_view b) {
  const std::string left = comparableFolder(a), right = comparableFolder(b);
  return !left.empty() && !right.empty() && equalsFolded(left, right);
}

std::string opentrackModulesFolder(std::string_view opentrackPath) {
  std::string program = comparableFolder(opentrackPath);
  std::size_t separator = program.rfind('\\');
  if (program.empty() || separator == std::string::npos) return {};
  return program.substr(0, separator) + "\\modules";
}

HeadTrackerOwner headTrackerOwner(const std::optional<std::string>& keyFolder,
                                  std::string_view opentrackPath, std::string_view trackirPath) {
  // opentrack blanks the key of a protocol that the player switched off,
  // and both keys when tracking stops with "Clear location" on.
  if (!keyFolder || isBlank(*keyFolder)) return HeadTrackerOwner::none;
  if (sameFolder(*keyFolder, opentrackModulesFolder(opentrackPath)))
    return HeadTrackerOwner::opentrack;
  if (sameFolder(*keyFolder, trackirPath)) return HeadTrackerOwner::trackir;
  return HeadTrackerOwner::other;
}

std::string_view ownerName(HeadTrackerOwner owner) {
  switch (owner) {
    case HeadTrackerOwner::opentrack:
      return "opentrack";
    case HeadTrackerOwner::trackir:
      return "trackir";
    case HeadTrackerOwner::other:
      return "other";
    case HeadTrackerOwner::none:
      break;
  }
  return "none";
}

}  // namespace posebridge
