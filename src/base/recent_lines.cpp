#include "base/recent_lines.h"

#include <algorithm>

#include "base/log.h"
#include "platform/local_time.h"

namespace posebridge {
namespace {

// "2026/12/15 19:14:28 " and the line feed.
constexpr std::size_t kStampBytes = 20;
constexpr std::size_t kOverhead = kStampBytes + 1;

// `text` cut to at most `bytes`, never inside a UTF-8 sequence.
std::string_view cutToFit(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

RecentLines::RecentLines(std::size_t maxLines, std::size_t maxBytes)
    : maxLines_(std::max<std::size_t>(maxLines, 1)), maxBytes_(std::max(maxBytes, kOverhead + 1)) {}

void RecentLines::add(std::string_view text, Clock::time_point at) {
  Line line{at, std::string(cutToFit(text, maxBytes_ - kOverhead))};
  const std::size_t size = line.text.size() + kOverhead;
  std::lock_guard lock(mutex_);
  while (!lines_.empty() && (lines_.size() >= maxLines_ || bytes_ + size > maxBytes_)) {
    bytes_ -= lines_.front().text.size() + kOverhead;
    lines_.pop_front();
    ++dropped_;
  }
  lines_.push_back(std::move(line));
  bytes_ += size;
}

RecentLines::Snapshot RecentLines::last(std::size_t count) const {
  std::lock_guard lock(mutex_);
  const std::size_t skipped = lines_.size() - std::min(count, lines_.size());
  Snapshot snapshot;
  snapshot.lines.assign(lines_.begin() + static_cast<std::ptrdiff_t>(skipped), lines_.end());
  snapshot.dropped = dropped_ + skipped;
  return snapshot;
}

RecentLines& recentLines() {
  // Threads may still write lines while the process ends.
  static auto* lines = new RecentLines;
  return *lines;
}

std::string formatLines(const RecentLines::Snapshot& snapshot) {
  std::string text;
  if (snapshot.dropped > 0)
    text += "… " + std::to_string(snapshot.dropped) + " earlier lines dropped\n";
  for (const RecentLines::Line& line : snapshot.lines) {
    text += formatLogLine(platform::localTime(RecentLines::Clock::to_time_t(line.at)), line.text);
    text += '\n';
  }
  return text;
}

}  // namespace posebridge
