#include "config/line_reader.h"

#include <utility>

namespace posebridge {
namespace {

constexpr std::size_t kPiece = 65536;

}  // namespace

LineReader::LineReader(ByteSource source, std::string path)
    : source_(std::move(source)), path_(std::move(path)) {}

bool LineReader::fill() {
  if (ended_) return false;
  // Drop the lines already handed out, so the buffer never holds more
  // than the line being read and one piece.
  buffer_.erase(0, start_);
  start_ = 0;
  const std::size_t held = buffer_.size();
  buffer_.resize(held + kPiece);
  platform::ReadPiece piece = source_(buffer_.data() + held, kPiece);
  buffer_.resize(held + (piece.error ? 0 : piece.count));
  if (piece.error) error_ = std::move(piece.error);
  if (piece.error || piece.count == 0) ended_ = true;
  return !ended_;
}

std::optional<std::string_view> LineReader::next() {
  if (error_) return std::nullopt;
  for (;;) {
    std::string_view rest = std::string_view(buffer_).substr(start_);
    std::size_t feed = rest.find('\n', scanned_);
    std::size_t length = feed == std::string_view::npos ? rest.size() : feed;
    if (length > kMaxConfigLine) {
      error_ = "read " + path_ + ": line longer than " + std::to_string(kMaxConfigLine) + " bytes";
      return std::nullopt;
    }
    std::size_t consumed = feed + 1;
    if (feed == std::string_view::npos) {
      scanned_ = rest.size();
      if (fill()) continue;
      // A read error drops the incomplete line; at the end of the file the
      // rest is the last line, without a line feed.
      if (error_ || start_ == buffer_.size()) return std::nullopt;
      length = consumed = buffer_.size() - start_;
    }
    std::string_view line = std::string_view(buffer_).substr(start_, length);
    start_ += consumed;
    scanned_ = 0;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
}

}  // namespace posebridge
