#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace posebridge {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;

  bool operator==(const ByteRange&) const = default;
};

// What a Range header asks of a representation of a given size.
struct RangeRequest {
  enum class Outcome {
    kWhole,          // no usable Range: send the whole representation (200)
    kPartial,        // send `ranges` (206)
    kUnsatisfiable,  // no range overlaps the representation (416)
  };
  Outcome outcome = Outcome::kWhole;
  std::vector<ByteRange> ranges;
};

// Reads a Range header value ("bytes=0-99,-50") against `size`. A header
// that is not well-formed, or whose unit is not "bytes", is ignored (kWhole);
// so is a set of ranges that adds up to more than the whole, which only a
// broken or hostile client sends. Ranges are kept in the order asked.
RangeRequest parseRange(std::string_view header, std::uint64_t size);

// "bytes 0-99/1234".
std::string contentRange(const ByteRange& range, std::uint64_t size);

// A random boundary for a multipart body.
std::string makeBoundary();

// The body of a "multipart/byteranges" reply: one part per range, each with
// its Content-Range and Content-Type.
std::string multipartByteranges(std::string_view content, const std::vector<ByteRange>& ranges,
                                std::string_view contentType, std::string_view boundary);

}  // namespace posebridge
