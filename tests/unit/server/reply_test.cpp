#include "server/reply.h"

#include <gtest/gtest.h>

#include "server/router.h"
#include "support/test_requests.h"

namespace posebridge {
namespace {

using test_support::makeTestRequest;

// Runs one handler through a router, as the server does.
Response serveWith(const Handler& handler, const Request& request) {
  Router router;
  router.handle(request.path, handler);
  return router.serve(request);
}

TEST(FinishReply, TextWithoutStatusIsA200PlainReply) {
  Response r = serveWith([](ResponseWriter& w, const Request&) { w.write(R"({"a":true})"); },
                         makeTestRequest("GET", "/x"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.header("Content-Length"), "10");
  EXPECT_EQ(r.body, R"({"a":true})");  // no line feed added
}

TEST(FinishReply, StatusOnlyHasLengthZeroAndNoType) {
  for (int status : {200, 404, 500}) {
    Response r = serveWith([status](ResponseWriter& w, const Request&) { w.setStatus(status); },
                           makeTestRequest("POST", "/x"));
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_FALSE(r.header("Content-Type"));
    EXPECT_EQ(r.body, "");
  }
}

TEST(FinishReply, HandlerThatDoesNothingGetsAnEmpty200) {
  Response r = serveWith([](ResponseWriter&, const Request&) {}, makeTestRequest("GET", "/x"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length"), "0");
  EXPECT_FALSE(r.header("Content-Type"));
}

TEST(FinishReply, StatusAndHeadersAreFixedByTheFirstByte) {
  Response r = serveWith(
      [](ResponseWriter& w, const Request&) {
        w.setHeader("X-Before", "1");
        w.write("text");
        w.setStatus(500);
        w.setHeader("X-After", "1");
        w.write(" more");
      },
      makeTestRequest("GET", "/x"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("X-Before"), "1");
  EXPECT_FALSE(r.header("X-After"));
  EXPECT_EQ(r.body, "text more");
}

TEST(FinishReply, HandlerTypeIsKeptAndBinaryIsSniffed) {
  Response typed = serveWith(
      [](ResponseWriter& w, const Request&) {
        w.setHeader("Content-Type", "application/json");
        w.write("{}");
      },
      makeTestRequest("GET", "/x"));
  EXPECT_EQ(typed.header("Content-Type"), "application/json");
  Response binary = serveWith(
      [](ResponseWriter& w, const Request&) {
        w.write({"\0\1", 2});
      },
      makeTestRequest("GET", "/x"));
  EXPECT_EQ(binary.header("Content-Type"), "application/octet-stream");
}

TEST(FinishReply, HeadKeepsTheLengthAndDropsTheBody) {
  Response r = serveWith([](ResponseWriter& w, const Request&) { w.write("hello"); },
                         makeTestRequest("HEAD", "/x"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length"), "5");
  EXPECT_EQ(r.body, "");
}

TEST(FinishReply, NoContentRepliesCarryNoBodyOrLength) {
  Response r = serveWith(
      [](ResponseWriter& w, const Request&) {
        w.setStatus(204);
        w.write("ignored");
      },
      makeTestRequest("GET", "/x"));
  EXPECT_EQ(r.status, 204);
  EXPECT_FALSE(r.header("Content-Length"));
  EXPECT_EQ(r.body, "");
}

TEST(ReplyError, IsThePlainTextErrorForm) {
  Response r = serveWith(
      [](ResponseWriter& w, const Request&) { replyError(w, 405, "Invalid request method"); },
      makeTestRequest("GET", "/x"));
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(r.body, "Invalid request method\n");
  EXPECT_EQ(r.header("Content-Length"), "23");
}

TEST(Redirect, FormDependsOnTheMethod) {
  auto handler = [](ResponseWriter& w, const Request& r) { redirect(w, r, "/exit.html", 303); };
  Response post = serveWith(handler, makeTestRequest("POST", "/x"));
  EXPECT_EQ(post.status, 303);
  EXPECT_EQ(post.header("Location"), "/exit.html");
  EXPECT_FALSE(post.header("Content-Type"));
  EXPECT_EQ(post.body, "");

  Response get = serveWith(handler, makeTestRequest("GET", "/x"));
  EXPECT_EQ(get.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(get.body, "<a href=\"/exit.html\">See Other</a>.\n\n");

  Response head = serveWith(handler, makeTestRequest("HEAD", "/x"));
  EXPECT_EQ(head.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
  EXPECT_EQ(head.body, "");
}

TEST(Redirect, ResolvesRelativeTargetsAgainstTheRequest) {
  struct Case {
    const char* path;
    const char* location;
    const char* expected;
  };
  const Case cases[] = {
      {"/a/b", "c", "/a/c"},
      {"/a/b", "../c/", "/c/"},
      {"/a/", "./?x=1", "/a/?x=1"},
      {"/a", "//other.example/x", "//other.example/x"},
      {"/a", "http://localhost:8000/b/../c", "http://localhost:8000/b/../c"},
      {"/a", "/caf\xc3\xa9", "/caf%C3%A9"},
  };
  for (const auto& c : cases) {
    ResponseWriter w;
    Request r;
    r.method = "POST";
    r.path = c.path;
    redirect(w, r, c.location, 302);
    EXPECT_EQ(w.header("Location"), c.expected) << c.location;
  }
}

TEST(HttpDate, IsTheImfFixdateForm) {
  using namespace std::chrono;
  // 1994-11-06 08:49:37 UTC, the example date of the HTTP standard.
  system_clock::time_point t = sys_days{1994y / November / 6} + 8h + 49min + 37s;
  EXPECT_EQ(httpDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(httpDate(sys_days{2026y / January / 1} + 500ms), "Thu, 01 Jan 2026 00:00:00 GMT");
}

}  // namespace
}  // namespace posebridge
