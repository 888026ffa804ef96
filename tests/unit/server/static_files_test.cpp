#include "server/static_files.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "server/router.h"
#include "support/test_requests.h"

namespace posebridge {
namespace {

using test_support::makeTestRequest;

// The router as the program sets it up: the asset set at "/", beside a route
// of its own.
class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router.handle("/keep-alive", [](ResponseWriter&, const Request&) {});
    router.handle("/", staticFileHandler(assets));
  }

  Response get(const std::string& target, std::initializer_list<HttpHeader> headers = {}) {
    return router.serve(makeTestRequest("GET", target, headers));
  }
  std::string file(std::string_view name) { return std::string(assets.find(name)->bytes); }

  AssetSet assets = prepareAssetSet();
  Router router;
};

TEST_F(StaticFilesTest, ListsTheFolderInByteOrder) {
  Response r = get("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
  const char* names[] = {"arrow.png",
                         "auth.html",
                         "auth.js",
                         "background.png",
                         "bridge_view.js",
                         "buttons.js",
                         "diagnosis_view.js",
                         "exit.html",
                         "health_line.js",
                         "language.js",
                         "launch_failure.js",
                         "log_view.js",
                         "logo.png",
                         "message.js",
                         "opentrack-start.png",
                         "opentrack-stop.png",
                         "opentrack.png",
                         "opentrack_copies.js",
                         "pose_view.js",
                         "program_gone.js",
                         "report.js",
                         "settings.js",
                         "setup.js",
                         "start_everything.js",
                         "stop.png",
                         "style.css",
                         "trackir-start.png",
                         "trackir-stop.png",
                         "trackir.png"};
  std::string expected = "<pre>\n";
  for (const char* name : names)
    expected += std::string("<a href=\"") + name + "\">" + name + "</a>\n";
  expected += "</pre>\n";
  EXPECT_EQ(r.body, expected);
}

TEST_F(StaticFilesTest, ServesFilesWithTypeLengthAndRangesAdvertised) {
  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"auth.html", "text/html; charset=utf-8"},
      {"exit.html", "text/html; charset=utf-8"},
      {"auth.js", "text/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      {"logo.png", "image/png"},
  };
  for (const auto& c : cases) {
    Response r = get(std::string("/") + c.name);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.name;
    EXPECT_EQ(r.header("Accept-Ranges"), "bytes") << c.name;
    EXPECT_EQ(r.header("Content-Length"), std::to_string(file(c.name).size())) << c.name;
    EXPECT_EQ(r.body, file(c.name)) << c.name;
    EXPECT_FALSE(r.header("Last-Modified")) << c.name;
    EXPECT_FALSE(r.header("ETag")) << c.name;
  }
}

TEST_F(StaticFilesTest, PagesMayNotBeFramedByOtherSites) {
  for (const char* page : {"/auth.html", "/exit.html"}) {
    Response r = get(page);
    EXPECT_EQ(r.header("X-Frame-Options"), "SAMEORIGIN") << page;
    EXPECT_EQ(r.header("Content-Security-Policy"), "frame-ancestors 'self'") << page;
  }
  EXPECT_FALSE(get("/logo.png").header("X-Frame-Options"));
}

TEST_F(StaticFilesTest, AnyMethodGetsTheFileAndHeadGetsItsHeaders) {
  Response get = this->get("/style.css");
  Response post = router.serve(makeTestRequest("POST", "/style.css", {{"Content-Length", "3"}}));
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.body, get.body);
  EXPECT_EQ(post.header("Content-Type"), get.header("Content-Type"));

  Response head = router.serve(makeTestRequest("HEAD", "/style.css"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Length"), std::to_string(file("style.css").size()));
  EXPECT_EQ(head.header("Content-Type"), "text/css; charset=utf-8");
}

TEST_F(StaticFilesTest, RedirectsIndexPagesAndFileNamesWithASlash) {
  struct Case {
    const char* target;
    const char* location;
  };
  const Case cases[] = {
      {"/index.html", "./"},
      {"/index.html?a=1", "./?a=1"},
      {"/sub/index.html", "./"},
      {"/auth.html/", "../auth.html"},
      {"/auth.html/?x", "../auth.html?x"},
  };
  for (const auto& c : cases) {
    Response r = get(c.target);
    EXPECT_EQ(r.status, 301) << c.target;
    EXPECT_EQ(r.header("Location"), c.location) << c.target;
    EXPECT_EQ(r.body, "") << c.target;
    EXPECT_FALSE(r.header("Content-Type")) << c.target;
  }
}

TEST_F(StaticFilesTest, Answers404ForNamesNotInTheSet) {
  for (const char* target :
       {"/missing.png", "/Exit", "/keep-alive/", "/AUTH.HTML", "/auth.html/x", "/sub/"}) {
    Response r = get(target);
    if (r.status == 301) r = get(std::string(*r.header("Location")));
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "404 page not found\n") << target;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << target;
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << target;
  }
}

TEST_F(StaticFilesTest, HandlerCalledDirectlyStillStaysInsideTheSet) {
  Handler handler = staticFileHandler(assets);
  auto call = [&](const char* path) {
    ResponseWriter w;
    Request r = makeTestRequest("GET", "/");
    r.path = path;
    handler(w, r);
    return w;
  };
  EXPECT_EQ(call("/../auth.html").body(), file("auth.html"));
  EXPECT_EQ(call("auth.html").body(), file("auth.html"));
  EXPECT_EQ(call("/.").header("Location"), "./");
}

TEST_F(StaticFilesTest, AnswersSingleRanges) {
  const std::string css = file("style.css");
  Response r = get("/style.css", {{"Range", "bytes=2-11"}});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, css.substr(2, 10));
  EXPECT_EQ(r.header("Content-Range"), "bytes 2-11/" + std::to_string(css.size()));
  EXPECT_EQ(r.header("Content-Length"), "10");
  EXPECT_EQ(r.header("Content-Type"), "text/css; charset=utf-8");

  Response suffix = get("/style.css", {{"Range", "bytes=-5"}});
  EXPECT_EQ(suffix.body, css.substr(css.size() - 5));

  Response head = router.serve(makeTestRequest("HEAD", "/style.css", {{"Range", "bytes=0-3"}}));
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.header("Content-Length"), "4");
  EXPECT_EQ(head.body, "");
}

TEST_F(StaticFilesTest, AnswersSeveralRangesAsMultipart) {
  const std::string png = file("logo.png");
  Response r = get("/logo.png", {{"Range", "bytes=0-3,10-11"}});
  EXPECT_EQ(r.status, 206);
  std::string type(r.header("Content-Type").value_or(""));
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_EQ(type.substr(0, prefix.size()), prefix);
  std::string boundary = type.substr(prefix.size());
  std::string size = std::to_string(png.size());
  EXPECT_EQ(r.body, "--" + boundary + "\r\nContent-Range: bytes 0-3/" + size +
                        "\r\nContent-Type: image/png\r\n\r\n" + png.substr(0, 4) + "\r\n--" +
                        boundary + "\r\nContent-Range: bytes 10-11/" + size +
                        "\r\nContent-Type: image/png\r\n\r\n" + png.substr(10, 2) + "\r\n--" +
                        boundary + "--\r\n");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
}

TEST_F(StaticFilesTest, Answers416ForRangesPastTheEnd) {
  const std::string size = std::to_string(file("style.css").size());
  Response r = get("/style.css", {{"Range", "bytes=" + size + "-"}});
  EXPECT_EQ(r.status, 416);
  EXPECT_EQ(r.header("Content-Range"), "bytes */" + size);
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(StaticFilesTest, SendsTheWholeFileWhenTheRangeDoesNotApply) {
  const std::string css = file("style.css");
  struct Case {
    const char* method;
    std::vector<HttpHeader> headers;
  };
  const Case cases[] = {
      {"GET", {{"Range", "bytes=5-2"}}},                          // malformed
      {"GET", {{"Range", "pages=1-2"}}},                          // unknown unit
      {"GET", {{"Range", "bytes=0-1"}, {"If-Range", "\"v1\""}}},  // no validator matches
      {"POST", {{"Range", "bytes=0-1"}}},                         // ranges are for GET
  };
  for (const auto& c : cases) {
    Request request = makeTestRequest(c.method, "/style.css");
    request.headers.insert(request.headers.end(), c.headers.begin(), c.headers.end());
    Response r = router.serve(request);
    EXPECT_EQ(r.status, 200) << c.method << " " << c.headers.front().value;
    EXPECT_EQ(r.body, css);
  }
}

TEST(StaticFiles, SniffsTheTypeOfUnknownExtensions) {
  const EmbeddedFile files[] = {
      {"notes.dat", "plain words\n"},
      {"page", "<!DOCTYPE html><p>x</p>"},
      {"blob.bin", {"\x00\x01\x02", 3}},
  };
  Handler handler = staticFileHandler(AssetSet(files));
  auto typeOf = [&](const char* path) {
    ResponseWriter w;
    handler(w, makeTestRequest("GET", path));
    return std::string(w.header("Content-Type").value_or(""));
  };
  EXPECT_EQ(typeOf("/notes.dat"), "text/plain; charset=utf-8");
  EXPECT_EQ(typeOf("/page"), "text/html; charset=utf-8");
  EXPECT_EQ(typeOf("/blob.bin"), "application/octet-stream");
}

TEST(ContentTypeByExtension, KnowsThePagesFourTypes) {
  EXPECT_EQ(contentTypeByExtension("a.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(contentTypeByExtension("a.Js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(contentTypeByExtension("a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(contentTypeByExtension("x.tar.png"), "image/png");
  EXPECT_EQ(contentTypeByExtension("html"), "");
  EXPECT_EQ(contentTypeByExtension("a.txt"), "");
  EXPECT_EQ(contentTypeByExtension("a.png/b"), "");
}

TEST(PrepareAssetSet, NeedsEveryFileOfThePage) {
  AssetSet full = prepareAssetSet();
  EXPECT_EQ(full.files().size(), 29u);
  std::vector<EmbeddedFile> missing;
  for (const EmbeddedFile& file : full.files())
    if (file.name != "auth.js") missing.push_back(file);
  try {
    prepareAssetSet(missing);
    FAIL() << "a set without auth.js was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("auth.js"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace posebridge
