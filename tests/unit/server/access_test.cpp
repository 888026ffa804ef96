#include "server/access.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/test_requests.h"

namespace posebridge {
namespace {

TEST(IsOwnHost, AcceptsOnlyThisServersNames) {
  struct Case {
    std::optional<const char*> host;
    bool own;
  };
  const Case cases[] = {
      {"localhost:8000", true},
      {"127.0.0.1:8000", true},
      {"[::1]:8000", true},
      {"LocalHost:8000", true},
      {"localhost", false},
      {"localhost:80", false},
      {"localhost:8000.", false},
      {"127.0.0.1", false},
      {"evil.example:8000", false},
      {"127.0.0.1.nip.io:8000", false},
      {"localhost.evil.example:8000", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    Request request = test_support::makeTestRequest("GET", "/", {}, false);
    if (c.host) request.headers.push_back({"Host", *c.host});
    EXPECT_EQ(isOwnHost(request), c.own) << c.host.value_or("(none)");
  }
}

TEST(IsOwnHost, OnlyHttp10MayGoWithoutHost) {
  struct Case {
    unsigned version;
    const char* target;
    bool own;
  };
  const Case cases[] = {
      {10, "/", true},
      {11, "/", false},
      {10, "http://127.0.0.1:8000/", true},
      {10, "http://evil.example:8000/", false},
  };
  for (const auto& c : cases) {
    Request request = test_support::makeTestRequest("GET", c.target, {}, false);
    request.version = c.version;
    EXPECT_EQ(isOwnHost(request), c.own) << c.version << " " << c.target;
  }
  Request foreign =
      test_support::makeTestRequest("GET", "/", {{"Host", "evil.example:8000"}}, false);
  foreign.version = 10;
  EXPECT_FALSE(isOwnHost(foreign));
}

TEST(IsOwnHost, ChecksEveryHostTheRequestNames) {
  Request twoHosts = test_support::makeTestRequest("GET", "/", {{"Host", "evil.example:8000"}});
  EXPECT_FALSE(isOwnHost(twoHosts));
  Request foreignTarget = test_support::makeTestRequest("GET", "http://evil.example:8000/exit");
  EXPECT_FALSE(isOwnHost(foreignTarget));
  Request ownTarget = test_support::makeTestRequest("GET", "http://127.0.0.1:8000/exit");
  EXPECT_TRUE(isOwnHost(ownTarget));
}

TEST(IsCrossSite, TrustsFetchMetadataThenOrigin) {
  struct Case {
    std::optional<const char*> site;
    std::optional<const char*> origin;
    bool cross;
  };
  const Case cases[] = {
      // No browser metadata at all: not a web page's request.
      {std::nullopt, std::nullopt, false},
      {"same-origin", std::nullopt, false},
      {"none", std::nullopt, false},
      {"same-origin", "http://localhost:8000", false},
      // The browser's own verdict wins over the Origin it sends.
      {"same-origin", "http://evil.example", false},
      {"same-site", std::nullopt, true},  // another port of localhost
      {"cross-site", std::nullopt, true},
      {"cross-site", "http://localhost:8000", true},
      {"garbage", std::nullopt, true},
      {std::nullopt, "http://localhost:8000", false},
      {std::nullopt, "http://127.0.0.1:8000", false},
      {std::nullopt, "http://[::1]:8000", false},
      {std::nullopt, "http://evil.example", true},
      {std::nullopt, "http://localhost:3000", true},
      {std::nullopt, "https://localhost:8000", true},
      {std::nullopt, "null", true},
      {std::nullopt, "", true},
  };
  for (const auto& c : cases) {
    Request request = test_support::makeTestRequest("POST", "/exit");
    if (c.site) request.headers.push_back({"Sec-Fetch-Site", *c.site});
    if (c.origin) request.headers.push_back({"Origin", *c.origin});
    EXPECT_EQ(isCrossSite(request), c.cross) << "Sec-Fetch-Site " << c.site.value_or("(none)")
                                             << ", Origin " << c.origin.value_or("(none)");
  }
}

}  // namespace
}  // namespace posebridge
