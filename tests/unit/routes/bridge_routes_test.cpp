#include "routes/bridge_routes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "routes/routes.h"
#include "server/json.h"
#include "support/config_fixture.h"
#include "support/test_requests.h"
#include "support/test_system.h"

namespace posebridge {
namespace {

using RunAppRefused = test_support::ConfigFolder;

// The folder holds no client library, so the start is refused whether or
// not a TrackIR5.exe runs on this machine; the reply gives the reason that
// the console's "[FAIL]" line gives.
TEST_F(RunAppRefused, AnswersAtOnceWithTheConsolesReason) {
  const std::string empty = home + "/empty";
  std::filesystem::create_directories(empty);
  writeConfig("host=localhost\nport=4242\ntrackir_path=" + empty + "\n");
  for (int round = 0; round < 2; ++round) {
    testing::internal::CaptureStdout();
    ResponseWriter writer;
    RunApp(writer, Request{});
    std::string console = testing::internal::GetCapturedStdout();
    // A TrackIR5.exe of some other test may run.
    const std::string trackIRUp = "[OK] TrackIR is running\n";
    if (console.starts_with(trackIRUp)) console.erase(0, trackIRUp.size());
    const std::string prompt = "Press [Enter] to exit\n";
    ASSERT_TRUE(console.starts_with("[FAIL] ")) << console;
    ASSERT_TRUE(console.ends_with(prompt)) << console;
    const std::string fail = console.substr(0, console.size() - prompt.size());
    EXPECT_EQ(fail.find('\n'), fail.size() - 1) << "one line before the prompt: " << console;
    EXPECT_EQ(writer.status(), 500);
    EXPECT_EQ(writer.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(writer.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(writer.body(), fail.substr(std::string("[FAIL] ").size()));
    EXPECT_EQ(bridgeStatus().startError, fail.substr(7, fail.size() - 8));
  }
}

// A destination that can't be used is answered before the process list,
// the client library or TrackIR is asked anything, and the program goes on:
// the player mends it in Settings. The folder holds no client library, so a
// start that looked at TrackIR first would give another reason.
TEST_F(RunAppRefused, AnUnusableDestinationIsAnsweredFirstAndTheProgramGoesOn) {
  const std::string empty = home + "/empty";
  std::filesystem::create_directories(empty);
  struct Case {
    std::string host, port, reason;
  };
  const Case cases[] = {
      {"pc:4242", "4242",
       "Cannot reach pc:4242:4242: Invalid host: put the port in the Port field"},
      {"", "4242", "Cannot reach :4242: Invalid host: it is empty"},
      {"::1", "0", "Cannot reach [::1]:0: Invalid port: it must be a whole number from 1 to 65535"},
      // Linux refuses to connect to the broadcast address without
      // SO_BROADCAST: a socket that can't be opened.
      {"255.255.255.255", "4242",
       "Cannot reach 255.255.255.255:4242: " + test_support::socketAccessDeniedText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    writeConfig("host=" + c.host + "\nport=" + c.port + "\ntrackir_path=" + empty + "\n");
    testing::internal::CaptureStdout();
    ResponseWriter writer;
    RunApp(writer, Request{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FAIL] " + c.reason + "\n");
    EXPECT_EQ(writer.status(), 500);
    EXPECT_EQ(writer.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(writer.body(), c.reason + "\n");
    BridgeStatus status = bridgeStatus();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.startError, c.reason);
  }
}

TEST(StopApp, IdleStopRepliesAndSaysResourcesAreReleased) {
  for (int round = 0; round < 2; ++round) {
    testing::internal::CaptureStdout();
    ResponseWriter writer;
    StopApp(writer, Request{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "All resources have been released and the application has been stopped.\n"
              "Application stopped\n");
    EXPECT_EQ(writer.status().value_or(200), 200);
    EXPECT_EQ(writer.body(), "Application stopped");
  }
}

TEST(BridgeStatusJson, SaysEachStateInItsFixedForm) {
  struct Case {
    const char* name;
    BridgeStatus status;
    const char* json;
  };
  RunHealthReading listening;
  listening.posesPerSecond = 163;
  listening.trackirFramesPerSecond = 120;
  listening.receiver = ReceiverState::listening;
  RunHealthReading refused;
  refused.receiver = ReceiverState::notListening;
  refused.trackir = TrackIRState::stalled;
  RunHealthReading ended;
  ended.senderEnded = true;
  ended.senderError = "No route to host";
  RunHealthReading mouse;
  mouse.trackir = TrackIRState::mouseEmulation;
  mouse.lastPose.sequence = 12;
  mouse.lastPose.pose.status = 1;
  mouse.frameAgeMs = 3;
  RunHealthReading notAnswering = mouse;
  notAnswering.trackir = TrackIRState::reconnecting;
  notAnswering.reconnect = ReconnectReason{false, 1};
  notAnswering.lastPose.pose.status = 0;
  notAnswering.frameAgeMs = 2500;
  RunHealthReading notRunning = notAnswering;
  notRunning.reconnect = ReconnectReason{true, 0};
  RunHealthReading oddCode = notAnswering;
  oddCode.reconnect = ReconnectReason{false, 77};
  const Case cases[] = {
      {"no run",
       {},
       R"({"running": false, "destination": null, "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": null, )"
       R"("sender": null, "senderError": null, "startError": null, "trackirStatus": null, )"
       R"("frameAgeMs": null, "reconnectReason": null, "trackirError": null})"},
      {"listening",
       {true, "localhost:4242", listening, {}},
       R"({"running": true, "destination": "localhost:4242", "posesPerSecond": 163, )"
       R"("trackirFramesPerSecond": 120, "receiver": "listening", "trackir": "fresh", )"
       R"("sender": "running", "senderError": null, "startError": null, "trackirStatus": null, )"
       R"("frameAgeMs": 0, "reconnectReason": null, "trackirError": null})"},
      {"nobody listens, record frozen",
       {true, "127.0.0.1:4242", refused, {}},
       R"({"running": true, "destination": "127.0.0.1:4242", "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "not-listening", "trackir": "stalled", )"
       R"("sender": "running", "senderError": null, "startError": null, "trackirStatus": null, )"
       R"("frameAgeMs": 0, "reconnectReason": null, "trackirError": null})"},
      // A refusal is told with no run up; the run's own fields stay empty.
      {"start refused",
       {false, "", {}, "NPClient64.dll does not exist in: C:\\\\TrackIR5 \"x\""},
       R"({"running": false, "destination": null, "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": null, )"
       R"("sender": null, "senderError": null, )"
       R"("startError": "NPClient64.dll does not exist in: C:\\\\TrackIR5 \"x\"", )"
       R"("trackirStatus": null, "frameAgeMs": null, "reconnectReason": null, "trackirError": null})"},
      {"sender ended",
       {true, "[::1]:4242", ended, {}},
       R"({"running": true, "destination": "[::1]:4242", "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": "fresh", )"
       R"("sender": "ended", "senderError": "No route to host", "startError": null, )"
       R"("trackirStatus": null, "frameAgeMs": 0, "reconnectReason": null, "trackirError": null})"},
      // The configured host is the user's text and may hold anything.
      {"host text escaped",
       {true, "a\"b\\c\n:1", {}, {}},
       R"({"running": true, "destination": "a\"b\\c\n:1", "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": "fresh", )"
       R"("sender": "running", "senderError": null, "startError": null, "trackirStatus": null, )"
       R"("frameAgeMs": 0, "reconnectReason": null, "trackirError": null})"},
      {"mouse emulation",
       {true, "localhost:4242", mouse, {}},
       R"({"running": true, "destination": "localhost:4242", "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": "mouse-emulation", )"
       R"("sender": "running", "senderError": null, "startError": null, "trackirStatus": 1, )"
       R"("frameAgeMs": 3, "reconnectReason": null, "trackirError": null})"},
      {"TrackIR stopped answering",
       {true, "localhost:4242", notAnswering, {}},
       R"({"running": true, "destination": "localhost:4242", "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": "reconnecting", )"
       R"("sender": "running", "senderError": null, "startError": null, "trackirStatus": 0, )"
       R"("frameAgeMs": 2500, "reconnectReason": "error", )"
       R"("trackirError": {"code": 1, "name": "NP_ERR_DEVICE_NOT_PRESENT"}})"},
      {"a code the SDK doesn't name",
       {true, "localhost:4242", oddCode, {}},
       R"({"running": true, "destination": "localhost:4242", "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": "reconnecting", )"
       R"("sender": "running", "senderError": null, "startError": null, "trackirStatus": 0, )"
       R"("frameAgeMs": 2500, "reconnectReason": "error", )"
       R"("trackirError": {"code": 77, "name": "unknown code"}})"},
      {"TrackIR not running",
       {true, "localhost:4242", notRunning, {}},
       R"({"running": true, "destination": "localhost:4242", "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": "reconnecting", )"
       R"("sender": "running", "senderError": null, "startError": null, "trackirStatus": 0, )"
       R"("frameAgeMs": 2500, "reconnectReason": "not-running", "trackirError": null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridgeStatusJson(c.status), c.json);
  }
}

TEST(PoseJson, SaysTheLastPoseThatLeftAndWhatItsRecordSaid) {
  struct Case {
    const char* name;
    BridgeStatus status;
    const char* json;
  };
  RunHealthReading none;  // a run before its first datagram
  none.frameAgeMs = 40;
  RunHealthReading sent;
  sent.lastPose.sequence = 4242;
  sent.lastPose.pose.frame.values = {1.0, 0.3052968978881836, -0.0, 180.0, 1.098699927330017, -0.0};
  sent.lastPose.pose.frameSignature = 65535;
  sent.frameAgeMs = 7;
  RunHealthReading mouse = sent;
  mouse.lastPose.pose.status = 1;
  mouse.trackir = TrackIRState::mouseEmulation;
  RunHealthReading waiting = sent;
  waiting.trackir = TrackIRState::reconnecting;
  waiting.reconnect = ReconnectReason{true, 0};
  waiting.frameAgeMs = 12'345;
  const Case cases[] = {
      {"no run",
       {},
       R"({"running": false, "sequence": null, "pose": null, "frameSignature": null, )"
       R"("frameAgeMs": null, "trackirStatus": null, "trackir": null})"},
      {"nothing sent yet",
       {true, "localhost:4242", none, {}},
       R"({"running": true, "sequence": 0, "pose": null, "frameSignature": null, )"
       R"("frameAgeMs": 40, "trackirStatus": null, "trackir": "fresh"})"},
      {"sent",
       {true, "localhost:4242", sent, {}},
       R"({"running": true, "sequence": 4242, "pose": {"x": 1, "y": 0.3052968978881836, )"
       R"("z": -0, "yaw": 180, "pitch": 1.098699927330017, "roll": -0}, )"
       R"("frameSignature": 65535, "frameAgeMs": 7, "trackirStatus": 0, "trackir": "fresh"})"},
      {"mouse emulation",
       {true, "localhost:4242", mouse, {}},
       R"({"running": true, "sequence": 4242, "pose": {"x": 1, "y": 0.3052968978881836, )"
       R"("z": -0, "yaw": 180, "pitch": 1.098699927330017, "roll": -0}, )"
       R"("frameSignature": 65535, "frameAgeMs": 7, "trackirStatus": 1, )"
       R"("trackir": "mouse-emulation"})"},
      // The last pose stays while the run waits; its age goes on.
      {"waiting for TrackIR",
       {true, "localhost:4242", waiting, {}},
       R"({"running": true, "sequence": 4242, "pose": {"x": 1, "y": 0.3052968978881836, )"
       R"("z": -0, "yaw": 180, "pitch": 1.098699927330017, "roll": -0}, )"
       R"("frameSignature": 65535, "frameAgeMs": 12345, "trackirStatus": 0, )"
       R"("trackir": "reconnecting"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(poseJson(c.status), c.json);
  }
}

TEST(PoseJson, EachValueReadsBackBitForBitAndOneNotFiniteIsNull) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  BridgeStatus status{true, "localhost:4242", {}, {}};
  status.health.lastPose.sequence = 1;
  status.health.lastPose.pose.frame.values = {nan, inf, -inf, 1e300, 5e-324, 0.1};
  EXPECT_EQ(poseJson(status),
            R"({"running": true, "sequence": 1, "pose": {"x": null, "y": null, "z": null, )"
            R"("yaw": 1e+300, "pitch": 5e-324, "roll": 0.1}, "frameSignature": 0, )"
            R"("frameAgeMs": 0, "trackirStatus": 0, "trackir": "fresh"})");

  // The values that 32-bit pose arithmetic gives, and any double at all.
  std::mt19937_64 bits(31);
  std::vector<double> values = {
      -0.0, 0.0, 1.0 / 3.0, -179.98901977539062, 2.2250738585072014e-308, 1.7976931348623157e308};
  for (int i = 0; i < 20'000; ++i) {
    values.push_back(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits()))));
    values.push_back(std::bit_cast<double>(bits()));
  }
  for (double value : values) {
    if (!std::isfinite(value)) continue;
    const std::string text = jsonNumber(value);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<std::uint64_t>(value))
        << text;
  }
}

// Both readings answer GET and HEAD alike, refuse every other method, and
// are never kept by a cache.
TEST(BridgeReadings, AreReadOnlyAndNeverCached) {
  for (auto report : {reportBridgeStatus, reportPose}) {
    for (const char* method : {"GET", "HEAD"}) {
      SCOPED_TRACE(method);
      Request request;
      request.method = method;
      ResponseWriter writer;
      report(writer, request);
      EXPECT_EQ(writer.status().value_or(200), 200);
      EXPECT_EQ(writer.header("Content-Type"), "application/json");
      EXPECT_EQ(writer.header("Cache-Control"), "no-store");
      EXPECT_EQ(writer.body().rfind(R"({"running": false, )", 0), 0u) << writer.body();
    }
    for (const char* method : {"POST", "PUT", "get"}) {
      SCOPED_TRACE(method);
      Request request;
      request.method = method;
      ResponseWriter writer;
      report(writer, request);
      EXPECT_EQ(writer.status(), 405);
      EXPECT_EQ(writer.header("Allow"), "GET, HEAD");
      EXPECT_EQ(writer.body(), "Invalid request method\n");
    }
  }
}

// /pose through the route table: refused as every route is when the
// request names another host or comes from another site's page.
TEST(PoseRoute, IsRefusedToOtherHostsAndSites) {
  Router router;
  RunCommonHandles(router);
  using test_support::makeTestRequest;
  EXPECT_EQ(router.serve(makeTestRequest("GET", "/pose")).status, 200);
  EXPECT_EQ(
      router.serve(makeTestRequest("GET", "/pose", {{"Sec-Fetch-Site", "same-origin"}})).status,
      200);
  struct Refused {
    const char* name;
    Request request;
    int status;
  };
  Request otherHost = makeTestRequest("GET", "/pose", {}, false);
  otherHost.headers.push_back({"Host", "evil.example:8000"});
  const Refused refused[] = {
      {"another host", otherHost, 403},
      {"no host", makeTestRequest("GET", "/pose", {}, false), 403},
      {"another site", makeTestRequest("GET", "/pose", {{"Sec-Fetch-Site", "cross-site"}}), 403},
      {"another origin", makeTestRequest("GET", "/pose", {{"Origin", "http://evil.example"}}), 403},
      {"a write", makeTestRequest("POST", "/pose"), 405},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    const Response response = router.serve(r.request);
    EXPECT_EQ(response.status, r.status);
    EXPECT_EQ(response.body.find("running"), std::string::npos) << response.body;
  }
}

}  // namespace
}  // namespace posebridge
