#include "bridge/pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace posebridge {
namespace {

TrackIR6DOFData recordWith(std::size_t offset, float value) {
  TrackIR6DOFData record;
  std::memcpy(record.bytes + offset, &value, sizeof value);
  return record;
}

std::vector<std::uint8_t> bytesAt(const PoseDatagram& datagram, std::size_t slot) {
  return {datagram.begin() + slot * 8, datagram.begin() + slot * 8 + 8};
}

std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct ConversionCase {
  const char* name;
  std::size_t recordOffset;  // where the raw float sits in the record
  std::size_t slot;          // where the value lands in the frame and datagram
  float raw;
  double expected;
  std::vector<std::uint8_t> expectedBytes;  // empty: only compare the double's bits
};

TEST(PoseConversion, MatchesThirtyTwoBitArithmeticByteForByte) {
  const std::vector<ConversionCase> cases = {
      {"x of 327.55 is one centimetre", 20, 0, 327.55f, 1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      // 64-bit arithmetic would give 0.3052969012364524.
      {"x of 100 is the 32-bit quotient", 20, 0, 100.0f, 0.3052968978881836, {}},
      {"y divides like x", 24, 1, 327.55f, 1.0, {}},
      {"z divides like x", 28, 2, -327.55f, -1.0, {}},
      {"yaw of 16383 is 180 degrees", 16, 3, 16383.0f, 180.0, {0, 0, 0, 0, 0, 0x80, 0x66, 0x40}},
      {"yaw of -16383 is -180 degrees",
       16,
       3,
       -16383.0f,
       -180.0,
       {0, 0, 0, 0, 0, 0x80, 0x66, 0xC0}},
      // Dividing first would give 1.0986998081207275, 64-bit arithmetic 1.0986998718183483.
      {"pitch of 100 multiplies, then rounds the quotient to 32 bits",
       12,
       4,
       100.0f,
       1.098699927330017,
       {}},
      {"roll of negative zero keeps its sign", 8, 5, -0.0f, -0.0, {0, 0, 0, 0, 0, 0, 0, 0x80}},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    PoseFrame frame = poseFromRecord(recordWith(c.recordOffset, c.raw));
    EXPECT_EQ(bitsOf(frame.values[c.slot]), bitsOf(c.expected));
    PoseDatagram datagram = encodePoseDatagram(frame);
    std::uint64_t expectedBits = bitsOf(c.expected);
    std::vector<std::uint8_t> expectedBytes = c.expectedBytes;
    if (expectedBytes.empty())
      for (int b = 0; b < 8; ++b)
        expectedBytes.push_back(static_cast<std::uint8_t>(expectedBits >> (8 * b)));
    EXPECT_EQ(bytesAt(datagram, c.slot), expectedBytes);
  }
}

TEST(PoseConversion, NanAndInfinityPassUnchanged) {
  PoseFrame nanFrame = poseFromRecord(recordWith(20, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(std::isnan(nanFrame.x()));
  PoseFrame infFrame = poseFromRecord(recordWith(8, std::numeric_limits<float>::infinity()));
  EXPECT_EQ(infFrame.roll(), std::numeric_limits<double>::infinity());
}

TEST(PoseConversion, HeaderAndFurtherFloatsDoNotReachTheDatagram) {
  TrackIR6DOFData plain = recordWith(16, 5000.0f);
  TrackIR6DOFData noisy = plain;
  for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) noisy.bytes[i] = 0xAB;
  for (std::size_t i = 32; i < TrackIR6DOFData::kSize; ++i) noisy.bytes[i] = 0x5C;
  EXPECT_EQ(encodePoseDatagram(poseFromRecord(plain)), encodePoseDatagram(poseFromRecord(noisy)));
}

TEST(PoseDatagram, SixLittleEndianDoublesInOrder) {
  PoseFrame frame;
  frame.values = {1.5, -2.25, 3.0, 90.0, -45.0, 0.125};
  PoseDatagram datagram = encodePoseDatagram(frame);
  ASSERT_EQ(datagram.size(), 48u);
  for (std::size_t slot = 0; slot < 6; ++slot) {
    std::uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | datagram[slot * 8 + b];
    EXPECT_EQ(bits, bitsOf(frame.values[slot])) << "slot " << slot;
  }
}

}  // namespace
}  // namespace posebridge
