// The pose conversion against a model that computes in double and rounds to
// float by hand: a double holds the exact product and a quotient precise
// enough that rounding it once gives float division's result. Any wider
// intermediate or fused operation in the real conversion shows here.
#include "bridge/pose.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace posebridge;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

float at(const TrackIR6DOFData& record, std::size_t offset) {
  float value;
  std::memcpy(&value, record.bytes + offset, sizeof value);
  return value;
}

double translationModel(float raw) {
  return static_cast<float>(static_cast<double>(raw) / static_cast<double>(327.55f));
}

double rotationModel(float raw) {
  float product = static_cast<float>(static_cast<double>(raw) * 180.0);
  return static_cast<float>(static_cast<double>(product) / 16383.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TrackIR6DOFData record;
  std::memcpy(record.bytes, data, size < sizeof record.bytes ? size : sizeof record.bytes);
  PoseFrame frame = poseFromRecord(record);

  // Record offsets of x, y, z, yaw, pitch, roll.
  const std::size_t offsets[6] = {20, 24, 28, 16, 12, 8};
  for (std::size_t i = 0; i < 6; ++i) {
    float raw = at(record, offsets[i]);
    double want = i < 3 ? translationModel(raw) : rotationModel(raw);
    check(sameBits(frame.values[i], want));
  }

  PoseDatagram datagram = encodePoseDatagram(frame);
  for (std::size_t i = 0; i < 6; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &frame.values[i], sizeof bits);
    for (std::size_t b = 0; b < 8; ++b)
      check(datagram[i * 8 + b] == static_cast<std::uint8_t>(bits >> (8 * b)));
  }

  // Nothing outside the six floats reaches the datagram.
  TrackIR6DOFData other = record;
  for (std::size_t i = 0; i < sizeof other.bytes; ++i)
    if (i < 8 || i >= 32) other.bytes[i] ^= 0xA5;
  check(encodePoseDatagram(poseFromRecord(other)) == datagram);
  return 0;
}
