#include "platform/stack_trace.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace posebridge::platform {
namespace {

// Big enough that its return addresses lie inside it, and kept out of line
// so that it has a frame of its own.
[[gnu::noinline]] void raiseFault(int depth) {
  if (depth > 0) {
    raiseFault(depth - 1);
    asm volatile("");  // keeps the recursion from becoming a loop
    return;
  }
  throw RunTimeFault("the library broke");
}

bool withinRaiseFault(void* address) {
  auto* start = reinterpret_cast<const char*>(&raiseFault);
  auto* at = static_cast<const char*>(address);
  return at >= start && at < start + 512;
}

TEST(RunTimeFault, CarriesTheStackOfWhereItWasRaised) {
  try {
    raiseFault(3);
    FAIL() << "no fault";
  } catch (const RunTimeFault& fault) {
    EXPECT_STREQ(fault.what(), "the library broke");
    // At least the three calls of raiseFault that led to the fault: frames
    // that a stack taken at the catch would not hold. (The throw itself may
    // sit in a cold section apart from the function.)
    auto frames = fault.stack();
    EXPECT_GE(std::count_if(frames.begin(), frames.end(), withinRaiseFault), 3);
    std::string text = describeStack(frames);
    EXPECT_TRUE(text.starts_with("  #0 ")) << text;
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), frames.size());
  }
}

TEST(DescribeStack, NothingForNoFrames) {
  EXPECT_EQ(describeStack({}), "");
}

}  // namespace
}  // namespace posebridge::platform
