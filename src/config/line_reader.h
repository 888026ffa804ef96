#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace posebridge {

// The longest line either reader takes, counted without its line feed (a
// carriage return before the line feed counts).
inline constexpr std::size_t kMaxConfigLine = 65535;

// Hands out the lines of a file that has been read: a line ends at a line
// feed, a carriage return just before it (or at the very end) is dropped,
// and a final line feed gives no extra empty line. An over-long line, or the
// read error the file ended on, stops the lines; the incomplete line before a
// read error is not handed out.
class LineReader {
 public:
  LineReader(const platform::FileContents& contents, const std::string& path);

  // The next line, or nothing when the lines have run out (see error()).
  std::optional<std::string_view> next();

  // Why the lines ran out early; nothing when they ran out at the end.
  const std::optional<std::string>& error() const { return error_; }

 private:
  std::string_view rest_;
  std::optional<std::string> pendingError_;  // the read error, shown at the end
  std::optional<std::string> error_;
  std::string path_;
};

}  // namespace posebridge
