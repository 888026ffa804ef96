#include "routes/diagnosis_routes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/log.h"
#include "routes/routes.h"
#include "support/config_fixture.h"
#include "support/test_requests.h"

namespace posebridge {
namespace {

using test_support::makeTestRequest;

// A UDP socket of this process on a port of the system's choice.
class HeldPort {
 public:
  HeldPort() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { close(fd_); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  std::string port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

using DiagnosisRoute = test_support::ConfigFolder;

TEST_F(DiagnosisRoute, ListenersOfTheConfiguredDestination) {
  HeldPort held;
  const std::string self =
      "{\"pid\": " + std::to_string(getpid()) + ", \"name\": \"routes_tests\"}";
  struct Case {
    std::string name, config, json;
  } cases[] = {
      {"this PC by loopback", "host=127.0.0.1\nport=" + held.port(),
       "{\"destination\": \"127.0.0.1:" + held.port() + "\", \"port\": " + held.port() +
           ", \"thisPC\": true, \"listeners\": [" + self +
           "], \"listenersError\": null, \"games\": null}"},
      {"this PC by name", "host=localhost\nport=" + held.port(),
       "{\"destination\": \"localhost:" + held.port() + "\", \"port\": " + held.port() +
           ", \"thisPC\": true, \"listeners\": [" + self +
           "], \"listenersError\": null, \"games\": null}"},
      {"nobody at the port of IPv6 loopback", "host=[::1]\nport=" + held.port(),
       "{\"destination\": \"[::1]:" + held.port() + "\", \"port\": " + held.port() +
           ", \"thisPC\": true, \"listeners\": [], \"listenersError\": null, \"games\": null}"},
      {"a bare IPv6 address, shown as a start shows it", "host=::1\nport=" + held.port(),
       "{\"destination\": \"[::1]:" + held.port() + "\", \"port\": " + held.port() +
           ", \"thisPC\": true, \"listeners\": [], \"listenersError\": null, \"games\": null}"},
      {"a host that no start could use", "host=http://pc\nport=4242",
       R"({"destination": "http://pc:4242", "port": null, "thisPC": null, "listeners": null, )"
       R"("listenersError": "Invalid host: type the PC's name or IP address, without http://", )"
       R"("games": null})"},
      // No address of this PC's: who listens there can't be seen from here.
      {"another PC", "host=192.0.2.7\nport=4242",
       R"({"destination": "192.0.2.7:4242", "port": 4242, "thisPC": false, "listeners": null, )"
       R"("listenersError": null, "games": null})"},
      {"no port to look at", "host=localhost\nport=42x",
       R"({"destination": "localhost:42x", "port": null, "thisPC": null, "listeners": null, )"
       R"("listenersError": "Invalid port: it must be a whole number from 1 to 65535", )"
       R"("games": null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig(c.config);
    ResponseWriter writer;
    reportDiagnosis(writer, makeTestRequest("GET", "/diagnosis"));
    EXPECT_EQ(writer.status().value_or(200), 200);
    EXPECT_EQ(writer.header("Content-Type"), "application/json");
    EXPECT_EQ(writer.header("Cache-Control"), "no-store");
    EXPECT_EQ(writer.body(), c.json);
  }
}

// Where the registry is, each key's folder, whose it is and which of its
// libraries are there.
TEST(DiagnosisJson, GivesEachKeyOfTheGames) {
  Diagnosis diagnosis;
  diagnosis.listeners.destination = "localhost:4242";
  diagnosis.listeners.port = 4242;
  diagnosis.listeners.place = DestinationPlace::thisPC;
  diagnosis.listeners.listeners = {{4100, "opentrack.exe"}, {0, std::nullopt}};
  GamesReading games;
  games.npclient = {"C:/Program Files (x86)/opentrack/modules/",
                    HeadTrackerOwner::opentrack,
                    {{"NPClient64.dll", true}, {"NPClient.dll", false}},
                    std::nullopt};
  games.freetrack = {std::nullopt, HeadTrackerOwner::none, {}, "Access is denied."};
  diagnosis.games = games;
  EXPECT_EQ(diagnosisJson(diagnosis),
            R"({"destination": "localhost:4242", "port": 4242, "thisPC": true, )"
            R"("listeners": [{"pid": 4100, "name": "opentrack.exe"}, {"pid": 0, "name": null}], )"
            R"("listenersError": null, "games": {"npclient": )"
            R"({"path": "C:/Program Files (x86)/opentrack/modules/", "owner": "opentrack", )"
            R"("files": {"NPClient64.dll": true, "NPClient.dll": false}, "error": null}, )"
            R"("freetrack": {"path": null, "owner": "none", "files": null, )"
            R"("error": "Access is denied."}}})");
}

// With no file the destination is the one a start would write and use.
TEST_F(DiagnosisRoute, NoFileMeansTheDefaultDestination) {
  ResponseWriter writer;
  reportDiagnosis(writer, makeTestRequest("GET", "/diagnosis"));
  EXPECT_EQ(writer.status().value_or(200), 200);
  EXPECT_EQ(writer.body().rfind(R"({"destination": "localhost:4242", "port": 4242, )"
                                R"("thisPC": true, "listeners": [)",
                                0),
            0u)
      << writer.body();
}

TEST_F(DiagnosisRoute, AFileThatCantBeReadIsAnsweredNotFatal) {
  writeConfig("host=localhost\n" + std::string(70000, 'x'));
  ResponseWriter writer;
  reportDiagnosis(writer, makeTestRequest("GET", "/diagnosis"));
  EXPECT_EQ(writer.status(), 500);
  EXPECT_EQ(writer.body().rfind("Failed to read config file: ", 0), 0u) << writer.body();
}

TEST(LogRoute, TheLinesAsTextNeverCached) {
  testing::internal::CaptureStdout();
  consoleLine("[OK] a line of the console");
  testing::internal::GetCapturedStdout();
  ResponseWriter writer;
  reportLog(writer, makeTestRequest("GET", "/log"));
  EXPECT_EQ(writer.status().value_or(200), 200);
  EXPECT_EQ(writer.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(writer.header("Cache-Control"), "no-store");
  EXPECT_TRUE(writer.body().ends_with(" [OK] a line of the console\n")) << writer.body();
}

TEST_F(DiagnosisRoute, TheReportAsTextNeverCached) {
  writeConfig("host=localhost\nport=4242\n");
  ResponseWriter writer;
  reportReport(writer, makeTestRequest("GET", "/report"));
  EXPECT_EQ(writer.status().value_or(200), 200);
  EXPECT_EQ(writer.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(writer.header("Cache-Control"), "no-store");
  EXPECT_TRUE(writer.body().starts_with("Posebridge report\nPosebridge ")) << writer.body();
  EXPECT_NE(writer.body().find("\nport=4242\n"), std::string::npos) << writer.body();
}

// Through the route table, with the rules that every route has.
TEST_F(DiagnosisRoute, TheReadingRoutesKeepEveryRoutesRules) {
  Router router;
  RunCommonHandles(router);
  for (const char* path : {"/diagnosis", "/log", "/report"}) {
    SCOPED_TRACE(path);
    Response head = router.serve(makeTestRequest("HEAD", path));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("Cache-Control"), "no-store");
    for (const char* method : {"POST", "PUT", "DELETE", "get"}) {
      Response refused = router.serve(makeTestRequest(method, path));
      EXPECT_EQ(refused.status, 405) << method;
      EXPECT_EQ(refused.header("Allow"), "GET, HEAD") << method;
      EXPECT_EQ(refused.body, "Invalid request method\n") << method;
    }
    EXPECT_EQ(router.serve(makeTestRequest("GET", path, {}, false)).status, 403) << "no Host";
    EXPECT_EQ(router.serve(makeTestRequest("GET", path, {{"Host", "attacker.example:8000"}}, false))
                  .status,
              403)
        << "another site's name";
    EXPECT_EQ(router.serve(makeTestRequest("GET", path, {{"Sec-Fetch-Site", "cross-site"}})).status,
              403)
        << "a request on behalf of another site";
  }
}

}  // namespace
}  // namespace posebridge
