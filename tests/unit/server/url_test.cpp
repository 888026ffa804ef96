#include "server/url.h"

#include <gtest/gtest.h>

#include "server/http.h"

namespace posebridge {
namespace {

TEST(ParseTarget, SplitsEachFormOfTarget) {
  struct Case {
    const char* method;
    const char* target;
    const char* path;
    const char* query;
    const char* authority;
  };
  const Case cases[] = {
      {"GET", "/auth.html", "/auth.html", "", ""},
      {"GET", "/select-file?type=trackir", "/select-file", "type=trackir", ""},
      {"GET", "/a?b?c", "/a", "b?c", ""},
      {"GET", "/a%20b/%41", "/a b/A", "", ""},
      {"GET", "/a+b%2Fc", "/a+b/c", "", ""},
      {"GET", "/?", "/", "", ""},
      {"GET", "http://localhost:8000/exit?x=1", "/exit", "x=1", "localhost:8000"},
      {"GET", "http://evil.example", "", "", "evil.example"},
      {"OPTIONS", "*", "*", "", ""},
      {"CONNECT", "localhost:8000", "", "", "localhost:8000"},
  };
  for (const auto& c : cases) {
    auto parsed = parseTarget(c.target, c.method);
    ASSERT_TRUE(parsed) << c.target;
    EXPECT_EQ(parsed->path, c.path) << c.target;
    EXPECT_EQ(parsed->rawQuery, c.query) << c.target;
    EXPECT_EQ(parsed->authority, c.authority) << c.target;
  }
}

TEST(ParseTarget, RefusesMalformedTargets) {
  for (const char* target : {"/a%", "/a%2", "/a%zz", "auth.html", "", "1http://x/"})
    EXPECT_FALSE(parseTarget(target, "GET")) << target;
  // A broken escape in the query is the query's business, not the target's.
  EXPECT_TRUE(parseTarget("/a?x=%zz", "GET"));
}

TEST(QueryValue, GivesTheFirstDecodedValue) {
  Request request = *makeRequest("GET", "/select-file?type=opentrack&type=trackir");
  EXPECT_EQ(request.queryValue("type"), "opentrack");

  struct Case {
    const char* query;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"a=1&b=2", "b", "2"},
      {"a=x+y%21", "a", "x y!"},
      {"a", "a", ""},
      {"a=", "a", ""},
      {"b=1", "a", ""},
      {"a=%zz&a=ok", "a", "ok"},
      {"%61=decoded-key", "a", "decoded-key"},
      {"&&a=1&&", "a", "1"},
  };
  for (const auto& c : cases) {
    Request r;
    r.rawQuery = c.query;
    EXPECT_EQ(r.queryValue(c.key), c.value) << c.query;
  }
}

TEST(Header, IsFoundWhateverTheCase) {
  Request request;
  request.headers = {{"Content-Type", "a"}, {"content-type", "b"}, {"X", "c"}};
  EXPECT_EQ(request.header("CONTENT-TYPE"), "a");
  EXPECT_EQ(request.header("x"), "c");
  EXPECT_FALSE(request.header("Host"));
}

TEST(EscapeUrlPath, KeepsPathCharactersAndEscapesTheRest) {
  EXPECT_EQ(escapeUrlPath("/auth.html"), "/auth.html");
  EXPECT_EQ(escapeUrlPath("/a b/c?d#e%"), "/a%20b/c%3Fd%23e%25");
  EXPECT_EQ(escapeUrlPath("/$&+,:;=@~-_."), "/$&+,:;=@~-_.");
  EXPECT_EQ(escapeUrlPath("/\xc3\xa9"), "/%C3%A9");
  EXPECT_EQ(escapeUrlPath("a:b"), "./a:b");
}

TEST(HtmlEscape, EscapesMarkup) {
  EXPECT_EQ(htmlEscape(R"(<a href="x">'&'</a>)"),
            "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

struct PathCase {
  const char* in;
  const char* out;
};

TEST(CleanUrlPath, FoldsSlashesDotsAndDotDots) {
  const PathCase cases[] = {
      {"", "."},
      {"abc", "abc"},
      {".", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"/", "/"},
      {"/abc", "/abc"},
      {"abc/", "abc"},
      {"./", "."},
      {"../", ".."},
      {"/abc/", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc", "/abc"},
      {"///abc", "/abc"},
      {"//abc//", "/abc"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"/..", "/"},
      {"/../auth.html", "/auth.html"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"/a/.../b", "/a/.../b"},
      {"/..a/b..", "/..a/b.."},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanUrlPath(c.in), c.out) << "input " << c.in;
}

TEST(CleanRequestUrlPath, RootsThePathAndKeepsATrailingSlash) {
  const PathCase cases[] = {
      {"", "/"},
      {"/", "/"},
      {"auth.html", "/auth.html"},
      {"//auth.html", "/auth.html"},
      {"/auth.html/", "/auth.html/"},
      {"/a//b//", "/a/b/"},
      {"/a/./", "/a/"},
      {"/a/..", "/"},
      {"/a/../", "/"},
      {"/a/.", "/a"},
      {"//", "/"},
      {"/keep-alive", "/keep-alive"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanRequestUrlPath(c.in), c.out) << "input " << c.in;
}

}  // namespace
}  // namespace posebridge
