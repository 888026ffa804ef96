#include <gtest/gtest.h>

#include <cerrno>

#include "platform/udp_errors.h"

namespace posebridge::platform {
namespace {

TEST(UdpErrors, OnlyARefusalSaysThatNobodyListens) {
  EXPECT_TRUE(reportsNoListener(ECONNREFUSED));
  // Linux never reports nobody listening as a reset: a reset is a fault.
  for (int other : {ECONNRESET, ENETUNREACH, EHOSTUNREACH, EMSGSIZE, EACCES, ENOBUFS, 0})
    EXPECT_FALSE(reportsNoListener(other)) << other;
}

}  // namespace
}  // namespace posebridge::platform
