#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace posebridge {

// The longest line either reader takes, counted without its line feed (a
// carriage return before the line feed counts).
inline constexpr std::size_t kMaxConfigLine = 65535;

// Fills a buffer with the next bytes of a file: as platform::FileReader::read.
using ByteSource = std::function<platform::ReadPiece(char* buffer, std::size_t size)>;

// Hands out the lines of a file as it is read, piece by piece, holding no
// more than one line of the limit and one piece: a file of endless bytes
// (a link to /dev/zero, say) ends at its first over-long line. A line ends
// at a line feed; a carriage return just before it (or at the very end) is
// dropped, and a final line feed gives no extra empty line. An over-long
// line, or a read error, stops the lines; the incomplete line before a read
// error is not handed out.
class LineReader {
 public:
  LineReader(ByteSource source, std::string path);

  // The next line, or nothing when the lines have run out (see error()).
  // The line stays valid until the next call.
  std::optional<std::string_view> next();

  // Why the lines ran out early; nothing when they ran out at the end.
  const std::optional<std::string>& error() const { return error_; }

 private:
  // Reads the next piece onto the end of the buffer; false at the end of
  // the file or on a read error.
  bool fill();

  ByteSource source_;
  std::string path_;
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line begins in buffer_
  std::size_t scanned_ = 0;  // bytes from start_ already known to hold no line feed
  bool ended_ = false;
  std::optional<std::string> error_;
};

}  // namespace posebridge
