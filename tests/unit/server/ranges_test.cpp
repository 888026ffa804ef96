#include "server/ranges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace posebridge {
namespace {

using Outcome = RangeRequest::Outcome;

struct RangeCase {
  const char* header;
  std::uint64_t size;
  Outcome outcome;
  std::vector<ByteRange> ranges;
};

TEST(ParseRange, AnswersAsTheRangeStandardSays) {
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const RangeCase cases[] = {
      // Satisfiable ranges.
      {"bytes=0-9", 100, Outcome::kPartial, {{0, 10}}},
      {"bytes=90-", 100, Outcome::kPartial, {{90, 10}}},
      {"bytes=-10", 100, Outcome::kPartial, {{90, 10}}},
      {"bytes=-500", 100, Outcome::kPartial, {{0, 100}}},
      {"bytes=95-200", 100, Outcome::kPartial, {{95, 5}}},
      {"bytes=99-99", 100, Outcome::kPartial, {{99, 1}}},
      {"bytes=0-0,-1", 100, Outcome::kPartial, {{0, 1}, {99, 1}}},
      {"bytes=10-19, 30-39", 100, Outcome::kPartial, {{10, 10}, {30, 10}}},
      {"BYTES=0-1", 100, Outcome::kPartial, {{0, 2}}},
      {"bytes=0-1,,", 100, Outcome::kPartial, {{0, 2}}},
      // Ranges past the end are dropped; only they left: unsatisfiable.
      {"bytes=0-4,200-300", 100, Outcome::kPartial, {{0, 5}}},
      {"bytes=100-", 100, Outcome::kUnsatisfiable, {}},
      {"bytes=100-200,300-", 100, Outcome::kUnsatisfiable, {}},
      {"bytes=-0", 100, Outcome::kUnsatisfiable, {}},
      {"bytes=0-", 0, Outcome::kUnsatisfiable, {}},
      {"bytes=99999999999999999999999-", 100, Outcome::kUnsatisfiable, {}},
      // Malformed or foreign headers are ignored: the whole file.
      {"", 100, Outcome::kWhole, {}},
      {"bytes", 100, Outcome::kWhole, {}},
      {"bytes=", 100, Outcome::kWhole, {}},
      {"bytes=,", 100, Outcome::kWhole, {}},
      {"items=0-5", 100, Outcome::kWhole, {}},
      {"bytes=5", 100, Outcome::kWhole, {}},
      {"bytes=a-b", 100, Outcome::kWhole, {}},
      {"bytes=9-5", 100, Outcome::kWhole, {}},
      {"bytes=-", 100, Outcome::kWhole, {}},
      {"bytes=--5", 100, Outcome::kWhole, {}},
      {"bytes=+1-5", 100, Outcome::kWhole, {}},
      {"bytes=0-5,x", 100, Outcome::kWhole, {}},
      {"bytes=9-5,200-", 100, Outcome::kWhole, {}},
      // More bytes asked than the whole holds: ignored.
      {"bytes=0-,0-", 100, Outcome::kWhole, {}},
      {"bytes=0-59,40-99", 100, Outcome::kWhole, {}},
      {"bytes=0-99,-1", 100, Outcome::kWhole, {}},
      // Sums that would wrap past 64 bits on the largest files.
      {"bytes=0-,0-", kHalf, Outcome::kWhole, {}},
      {"bytes=-9223372036854775808,-9223372036854775808", kHalf, Outcome::kWhole, {}},
      {"bytes=0-,1-,0-", kMax, Outcome::kWhole, {}},
      {"bytes=0-,0-", kMax, Outcome::kWhole, {}},
      // As much as the whole, and no more, is still served.
      {"bytes=0-4611686018427387903,-4611686018427387904",
       kHalf,
       Outcome::kPartial,
       {{0, kHalf / 2}, {kHalf / 2, kHalf / 2}}},
  };
  for (const auto& c : cases) {
    RangeRequest result = parseRange(c.header, c.size);
    EXPECT_EQ(result.outcome, c.outcome) << c.header << " of " << c.size;
    if (c.outcome == Outcome::kPartial) {
      EXPECT_EQ(result.ranges, c.ranges) << c.header;
    }
  }
}

TEST(ContentRange, NamesFirstAndLastByteAndSize) {
  EXPECT_EQ(contentRange({0, 10}, 100), "bytes 0-9/100");
  EXPECT_EQ(contentRange({99, 1}, 100), "bytes 99-99/100");
}

TEST(MultipartByteranges, FramesEachRangeWithItsHeaders) {
  std::string body = multipartByteranges("0123456789", {{0, 2}, {5, 3}}, "text/css", "XYZ");
  EXPECT_EQ(body,
            "--XYZ\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/css\r\n\r\n01"
            "\r\n--XYZ\r\nContent-Range: bytes 5-7/10\r\nContent-Type: text/css\r\n\r\n567"
            "\r\n--XYZ--\r\n");
}

TEST(MakeBoundary, DiffersEachTime) {
  std::string a = makeBoundary();
  EXPECT_GE(a.size(), 16u);
  EXPECT_LE(a.size(), 70u);
  EXPECT_NE(a, makeBoundary());
}

}  // namespace
}  // namespace posebridge
