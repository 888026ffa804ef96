#pragma once

// A head pose in opentrack's units and its 48-byte UDP form.

#include <array>
#include <cstdint>

#include "bridge/trackir_dll.h"

namespace posebridge {

// x, y, z in centimetres, then yaw, pitch, roll in degrees.
struct PoseFrame {
  std::array<double, 6> values{};

  double x() const { return values[0]; }
  double y() const { return values[1]; }
  double z() const { return values[2]; }
  double yaw() const { return values[3]; }
  double pitch() const { return values[4]; }
  double roll() const { return values[5]; }
};

// A frame and what its record says of TrackIR besides the pose: what the
// poller hands to the sender, and what the sender publishes once the frame
// has left.
struct FetchedPose {
  PoseFrame frame;
  std::uint16_t frameSignature = 0;
  std::uint16_t status = 0;  // the record's status word
};

inline constexpr std::size_t kPoseDatagramSize = 48;
using PoseDatagram = std::array<std::uint8_t, kPoseDatagramSize>;

// Converts one record. The arithmetic is 32-bit float, as the TrackIR
// software's own clients do it, and only the result is widened.
PoseFrame poseFromRecord(const TrackIR6DOFData& record);
// The same with the record's frame signature and status word.
FetchedPose fetchedPose(const TrackIR6DOFData& record);

// The six values as little-endian IEEE 754 doubles, bit patterns unchanged.
PoseDatagram encodePoseDatagram(const PoseFrame& frame);

}  // namespace posebridge
