#include "routes/bridge_routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/config_fixture.h"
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
  const Case cases[] = {
      {"no run",
       {},
       R"({"running": false, "destination": null, "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": null, )"
       R"("sender": null, "senderError": null, "startError": null})"},
      {"listening",
       {true, "localhost:4242", listening, {}},
       R"({"running": true, "destination": "localhost:4242", "posesPerSecond": 163, )"
       R"("trackirFramesPerSecond": 120, "receiver": "listening", "trackir": "fresh", )"
       R"("sender": "running", "senderError": null, "startError": null})"},
      {"nobody listens, record frozen",
       {true, "127.0.0.1:4242", refused, {}},
       R"({"running": true, "destination": "127.0.0.1:4242", "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "not-listening", "trackir": "stalled", )"
       R"("sender": "running", "senderError": null, "startError": null})"},
      // A refusal is told with no run up; the run's own fields stay empty.
      {"start refused",
       {false, "", {}, "NPClient64.dll does not exist in: C:\\\\TrackIR5 \"x\""},
       R"({"running": false, "destination": null, "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": null, )"
       R"("sender": null, "senderError": null, )"
       R"("startError": "NPClient64.dll does not exist in: C:\\\\TrackIR5 \"x\""})"},
      {"sender ended",
       {true, "[::1]:4242", ended, {}},
       R"({"running": true, "destination": "[::1]:4242", "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": "fresh", )"
       R"("sender": "ended", "senderError": "No route to host", "startError": null})"},
      // The configured host is the user's text and may hold anything.
      {"host text escaped",
       {true, "a\"b\\c\n:1", {}, {}},
       R"({"running": true, "destination": "a\"b\\c\n:1", "posesPerSecond": 0, )"
       R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": "fresh", )"
       R"("sender": "running", "senderError": null, "startError": null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridgeStatusJson(c.status), c.json);
  }
}

TEST(ReportBridgeStatus, IsReadOnlyAndNeverCached) {
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    Request request;
    request.method = method;
    ResponseWriter writer;
    reportBridgeStatus(writer, request);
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
    reportBridgeStatus(writer, request);
    EXPECT_EQ(writer.status(), 405);
    EXPECT_EQ(writer.header("Allow"), "GET, HEAD");
  }
}

}  // namespace
}  // namespace posebridge
