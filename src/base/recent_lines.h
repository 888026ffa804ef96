#pragma once

// The program's last console and log lines, kept in memory for the page's
// log and the report: the console window closes on every ending that is not
// fatal, and a player asking for help has nothing else to paste. Nothing is
// written to disk.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace posebridge {

class RecentLines {
 public:
  using Clock = std::chrono::system_clock;

  static constexpr std::size_t kMaxLines = 500;
  static constexpr std::size_t kMaxBytes = 256 * 1024;

  // A line's size is that of its text as formatLines prints it: the 20
  // bytes of its date and time, the text and its line feed. A text longer
  // than `maxBytes` alone is cut to fit.
  explicit RecentLines(std::size_t maxLines = kMaxLines, std::size_t maxBytes = kMaxBytes);

  // Keeps `text`, the oldest lines going first while there are more than
  // `maxLines` or their sizes add up to more than `maxBytes`.
  void add(std::string_view text, Clock::time_point at = Clock::now());

  struct Line {
    Clock::time_point at;
    std::string text;
  };
  struct Snapshot {
    std::vector<Line> lines;    // oldest first
    std::uint64_t dropped = 0;  // how many came before them and are not among them
  };
  // The newest `count` lines kept.
  Snapshot last(std::size_t count = SIZE_MAX) const;

 private:
  const std::size_t maxLines_, maxBytes_;
  mutable std::mutex mutex_;
  std::deque<Line> lines_;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_ = 0;
};

// The process's own, fed by consoleLine and logLine.
RecentLines& recentLines();

// One line per kept line, each with its local date and time in front as in
// a log line, oldest first; "… N earlier lines dropped" first when lines
// were dropped. Every line ends with a line feed.
std::string formatLines(const RecentLines::Snapshot& snapshot);

}  // namespace posebridge
