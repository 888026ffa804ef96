// Built with -ffp-contract=off: every operation here must round to 32 bits
// on its own. A fused multiply-add or wider intermediates would change the
// last bits of the poses that opentrack receives.
#include "bridge/pose.h"

#include <cfloat>
#include <cstring>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "float arithmetic must be evaluated in float precision (SSE), not wider"
#endif

namespace posebridge {
namespace {

constexpr float kRawPerCentimetre = 327.55f;  // 327.54998779296875 as a float
constexpr float kHalfTurnDegrees = 180.0f;
constexpr float kRawPerHalfTurn = 16383.0f;

double translation(float raw) {
  float centimetres = raw / kRawPerCentimetre;
  return static_cast<double>(centimetres);
}

double rotation(float raw) {
  // The product first, rounded to a float, then the quotient.
  float product = raw * kHalfTurnDegrees;
  float degrees = product / kRawPerHalfTurn;
  return static_cast<double>(degrees);
}

}  // namespace

PoseFrame poseFromRecord(const TrackIR6DOFData& record) {
  PoseFrame frame;
  frame.values = {translation(record.GetX()),  translation(record.GetY()),
                  translation(record.GetZ()),  rotation(record.GetYaw()),
                  rotation(record.GetPitch()), rotation(record.GetRoll())};
  return frame;
}

FetchedPose fetchedPose(const TrackIR6DOFData& record) {
  return {poseFromRecord(record), record.GetFrameSignature(), record.GetStatus()};
}

PoseDatagram encodePoseDatagram(const PoseFrame& frame) {
  PoseDatagram datagram{};
  for (std::size_t i = 0; i < frame.values.size(); ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &frame.values[i], sizeof bits);
    for (std::size_t b = 0; b < 8; ++b)
      datagram[i * 8 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return datagram;
}

}  // namespace posebridge
