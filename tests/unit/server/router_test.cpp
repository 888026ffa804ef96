#include "server/router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "support/test_requests.h"

namespace posebridge {
namespace {

using test_support::makeTestRequest;

// A handler that answers with a fixed text and counts its calls.
Handler answer(std::string text, std::atomic<int>* calls = nullptr) {
  return [text, calls](ResponseWriter& w, const Request&) {
    if (calls) ++*calls;
    w.write(text);
  };
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router.handle("/exit", answer("exit", &exitCalls));
    router.handle("/keep-alive", answer("keep-alive"));
    router.handle("/", answer("files", &fileCalls));
  }

  Router router;
  std::atomic<int> exitCalls{0};
  std::atomic<int> fileCalls{0};
};

TEST_F(RouterTest, ExactPathsWinAndEverythingElseFallsToTheCatchAll) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
  };
  const Case cases[] = {
      {"POST", "/exit", "exit"},
      {"GET", "/exit?x=1", "exit"},
      {"PUT", "/keep-alive", "keep-alive"},
      {"GET", "/", "files"},
      {"GET", "/auth.html", "files"},
      {"GET", "/Exit", "files"},         // case-sensitive
      {"GET", "/keep-alive/", "files"},  // whole paths only
      {"GET", "/exit/more", "files"},
      {"GET", "/%65xit", "exit"},  // the decoded path is routed
  };
  for (const auto& c : cases) {
    Response r = router.serve(makeTestRequest(c.method, c.target));
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
  }
}

TEST(Router, AnswersUnknownPaths404UntilTheCatchAllIsRegistered) {
  Router router;
  router.handle("/keep-alive", answer("alive"));
  Response r = router.serve(makeTestRequest("GET", "/auth.html"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "404 page not found\n");
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(router.serve(makeTestRequest("GET", "/keep-alive")).body, "alive");

  router.handle("/", answer("files"));
  EXPECT_EQ(router.serve(makeTestRequest("GET", "/auth.html")).body, "files");
}

TEST(Router, RefusesADuplicateOrRelativePath) {
  Router router;
  router.handle("/a", answer("1"));
  router.handle("/", answer("files"));
  EXPECT_THROW(router.handle("/a", answer("2")), std::invalid_argument);
  EXPECT_THROW(router.handle("/", answer("2")), std::invalid_argument);
  EXPECT_THROW(router.handle("a", answer("2")), std::invalid_argument);
  EXPECT_EQ(router.serve(makeTestRequest("GET", "/a")).body, "1");
}

TEST(Router, TakesRegistrationsWhileServingFromAnotherThread) {
  Router router;
  router.handle("/", answer("files"));
  std::atomic<bool> stop{false};
  std::atomic<int> served{0};
  std::atomic<bool> sawLateRoute{false};
  std::thread client([&] {
    while (!stop) {
      if (router.serve(makeTestRequest("GET", "/route-199")).body == "199") sawLateRoute = true;
      ++served;
    }
  });
  for (int i = 0; i < 200; ++i)
    router.handle("/route-" + std::to_string(i), answer(std::to_string(i)));
  // The client keeps routing until it has seen the last route arrive.
  while (!sawLateRoute) std::this_thread::yield();
  stop = true;
  client.join();
  EXPECT_GT(served.load(), 0);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(router.serve(makeTestRequest("GET", "/route-" + std::to_string(i))).body,
              std::to_string(i));
}

TEST_F(RouterTest, RedirectsUncleanPathsToTheirCleanForm) {
  struct Case {
    const char* method;
    const char* target;
    const char* location;
  };
  const Case cases[] = {
      {"GET", "//auth.html", "/auth.html"},       {"GET", "/./exit", "/exit"},
      {"GET", "/a/../exit?x=1&y", "/exit?x=1&y"}, {"GET", "/a//b/", "/a/b/"},
      {"GET", "/a%20b//c", "/a%20b/c"},           {"HEAD", "/../x", "/x"},
  };
  for (const auto& c : cases) {
    Response r = router.serve(makeTestRequest(c.method, c.target));
    EXPECT_EQ(r.status, 301) << c.target;
    EXPECT_EQ(r.header("Location"), c.location) << c.target;
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << c.target;
  }
  Response get = router.serve(makeTestRequest("GET", "//auth.html"));
  EXPECT_EQ(get.body, "<a href=\"/auth.html\">Moved Permanently</a>.\n\n");

  Response post = router.serve(makeTestRequest("POST", "//exit"));
  EXPECT_EQ(post.status, 301);
  EXPECT_EQ(post.header("Location"), "/exit");
  EXPECT_FALSE(post.header("Content-Type"));
  EXPECT_EQ(post.body, "");
  EXPECT_EQ(exitCalls, 0);
}

TEST_F(RouterTest, LeavesConnectPathsAsSent) {
  Response r = router.serve(makeTestRequest("CONNECT", "/a//b"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "files");
}

TEST_F(RouterTest, RefusesForeignHostsBeforeAnyHandlerRuns) {
  for (const char* host : {"evil.example:8000", "localhost:8001", "192.168.1.5:8000"}) {
    Request request = makeTestRequest("POST", "/exit", {}, false);
    request.headers.push_back({"Host", host});
    Response r = router.serve(request);
    EXPECT_EQ(r.status, 403) << host;
    EXPECT_EQ(r.body, "403 Forbidden\n");
    Request get = makeTestRequest("GET", "/auth.html", {}, false);
    get.headers.push_back({"Host", host});
    EXPECT_EQ(router.serve(get).status, 403) << host;
  }
  EXPECT_EQ(exitCalls, 0);
  EXPECT_EQ(fileCalls, 0);
}

TEST_F(RouterTest, RefusesCrossSiteRequestsThatAct) {
  const HttpHeader crossSite{"Sec-Fetch-Site", "cross-site"};
  const HttpHeader foreignOrigin{"Origin", "http://evil.example"};
  struct Case {
    const char* method;
    const char* target;
    HttpHeader header;
  };
  const Case refused[] = {
      {"POST", "/exit", crossSite},
      {"POST", "/exit", foreignOrigin},
      {"GET", "/exit", crossSite},
      {"POST", "//exit", crossSite},  // refused before the clean-path redirect
      {"POST", "/style.css", crossSite},
      {"PUT", "/auth.html", foreignOrigin},
      {"GET", "/keep-alive", {"Sec-Fetch-Site", "same-site"}},
  };
  for (const auto& c : refused) {
    Response r = router.serve(makeTestRequest(c.method, c.target, {c.header}));
    EXPECT_EQ(r.status, 403) << c.method << " " << c.target;
  }
  EXPECT_EQ(exitCalls, 0);
  EXPECT_EQ(fileCalls, 0);
}

TEST_F(RouterTest, LetsThePagesOwnRequestsAndPlainFileReadsThrough) {
  // What the browser sends for the page's own fetches and navigations.
  Response post = router.serve(makeTestRequest(
      "POST", "/exit", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://localhost:8000"}}));
  EXPECT_EQ(post.body, "exit");
  Response typed = router.serve(makeTestRequest("GET", "/auth.html", {{"Sec-Fetch-Site", "none"}}));
  EXPECT_EQ(typed.body, "files");
  // Another site may show the pictures, which changes nothing here.
  Response image = router.serve(
      makeTestRequest("GET", "/logo.png", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "null"}}));
  EXPECT_EQ(image.body, "files");
  Response head = router.serve(makeTestRequest("HEAD", "/", {{"Sec-Fetch-Site", "cross-site"}}));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(exitCalls, 1);
}

TEST(Router, LetsAHandlerExceptionThrough) {
  Router router;
  router.handle("/fault", [](ResponseWriter&, const Request&) { throw std::runtime_error("x"); });
  EXPECT_THROW(router.serve(makeTestRequest("GET", "/fault")), std::runtime_error);
}

}  // namespace
}  // namespace posebridge
