#include <gtest/gtest.h>
#include <winsock2.h>

#include "platform/udp_errors.h"

namespace posebridge::platform {
namespace {

TEST(UdpErrors, AResetOrARefusalSaysThatNobodyListens) {
  // Windows turns the ICMP "port unreachable" into WSAECONNRESET on the next
  // write; Wine passes on its host's refusal as WSAECONNREFUSED.
  EXPECT_TRUE(reportsNoListener(WSAECONNRESET));
  EXPECT_TRUE(reportsNoListener(WSAECONNREFUSED));
  for (int other : {WSAENETUNREACH, WSAEHOSTUNREACH, WSAEMSGSIZE, WSAEACCES, WSAENOBUFS, 0})
    EXPECT_FALSE(reportsNoListener(other)) << other;
}

}  // namespace
}  // namespace posebridge::platform
