#include "routes/start_everything_route.h"

#include <gtest/gtest.h>

#include <string>

#include "server/router.h"
#include "support/test_requests.h"

namespace posebridge {
namespace {

TEST(StartEverythingJson, SaysEachStateInItsFixedForm) {
  struct Case {
    const char* name;
    PlayState state;
    const char* json;
  };
  const Case cases[] = {
      {"never run", {}, R"({"running": false, "step": null, "text": null, "failure": null})"},
      {"on the bridge",
       {true, PlayStep::bridge, std::nullopt},
       R"({"running": true, "step": "bridge", "text": "Connecting to TrackIR…", )"
       R"("failure": null})"},
      {"all running",
       {false, PlayStep::allRunning, std::nullopt},
       R"({"running": false, "step": "done", "text": "All running: press Start in opentrack", )"
       R"("failure": null})"},
      // A launch's 500 without a text stops it too.
      {"stopped by a bare 500",
       {false, PlayStep::trackIR, ""},
       R"({"running": false, "step": "trackir", "text": "Starting TrackIR 5…", )"
       R"("failure": ""})"},
      // Paths are the user's, and may hold anything.
      {"stopped at opentrack",
       {false, PlayStep::opentrack, "opentrack.exe not found: C:\\Games \"x\"\\opentrack.exe"},
       R"({"running": false, "step": "opentrack", "text": "Starting opentrack…", )"
       R"("failure": "opentrack.exe not found: C:\\Games \"x\"\\opentrack.exe"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(startEverythingJson(c.state), c.json);
  }
}

// Only the page itself may start it: the router's checks hold for this
// route as for every route that acts, and a refused press starts nothing.
TEST(StartEverythingRoute, ReadsTheStateAndRefusesWhatIsNotThePages) {
  Router router;
  router.handle("/start-everything", startEverythingHandler);
  const std::string idle = R"({"running": false, "step": null, "text": null, "failure": null})";
  auto serve = [&](const std::string& method, std::initializer_list<HttpHeader> headers = {}) {
    return router.serve(test_support::makeTestRequest(method, "/start-everything", headers));
  };
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    Response r = serve(method);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_EQ(r.body, std::string(method) == "GET" ? idle : "");
  }
  EXPECT_EQ(serve("POST", {{"Sec-Fetch-Site", "cross-site"}}).status, 403);
  EXPECT_EQ(serve("POST", {{"Origin", "http://example.com"}}).status, 403);
  EXPECT_EQ(serve("GET", {{"Sec-Fetch-Site", "cross-site"}}).status, 403);
  for (const char* method : {"PUT", "DELETE", "post"}) {
    SCOPED_TRACE(method);
    Response r = serve(method);
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.header("Allow"), "GET, HEAD, POST");
  }
  EXPECT_EQ(serve("GET").body, idle);
}

}  // namespace
}  // namespace posebridge
