#include "config/line_reader.h"

namespace posebridge {

LineReader::LineReader(const platform::FileContents& contents, const std::string& path)
    : rest_(contents.bytes), pendingError_(contents.readError), path_(path) {}

std::optional<std::string_view> LineReader::next() {
  if (error_ || rest_.empty()) {
    if (!error_) error_ = pendingError_;
    return std::nullopt;
  }
  size_t feed = rest_.find('\n');
  if (feed == std::string_view::npos && pendingError_) {
    error_ = pendingError_;
    return std::nullopt;
  }
  std::string_view line = rest_.substr(0, feed);
  if (line.size() > kMaxConfigLine) {
    error_ = "read " + path_ + ": line longer than " + std::to_string(kMaxConfigLine) + " bytes";
    return std::nullopt;
  }
  rest_.remove_prefix(feed == std::string_view::npos ? rest_.size() : feed + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace posebridge
