#include "routes/exit_route.h"

#include <gtest/gtest.h>

namespace posebridge {
namespace {

Request requestWith(const char* method) {
  Request request;
  request.method = method;
  request.target = request.path = "/exit";
  return request;
}

// POST is left out: it ends the process a second later; the integration
// tests cover it.

TEST(ExitRoute, OptionsAnswersThePreflightAndNothingElse) {
  ResponseWriter writer;
  exitHandler(writer, requestWith("OPTIONS"));
  EXPECT_EQ(writer.status(), 200);
  EXPECT_TRUE(writer.body().empty());
  ASSERT_EQ(writer.headers().size(), 3u);
  EXPECT_EQ(writer.headers()[0].name, "Access-Control-Allow-Origin");
  EXPECT_EQ(writer.headers()[0].value, "*");
  EXPECT_EQ(writer.headers()[1].name, "Access-Control-Allow-Methods");
  EXPECT_EQ(writer.headers()[1].value, "POST, OPTIONS");
  EXPECT_EQ(writer.headers()[2].name, "Access-Control-Allow-Headers");
  EXPECT_EQ(writer.headers()[2].value, "Content-Type");
}

TEST(ExitRoute, EveryOtherMethodIsRefusedCaseSensitively) {
  for (const char* method : {"GET", "HEAD", "PUT", "post", "options", "Post"}) {
    ResponseWriter writer;
    exitHandler(writer, requestWith(method));
    EXPECT_EQ(writer.status(), 405) << method;
    EXPECT_EQ(writer.body(), "Invalid request method\n") << method;
    EXPECT_EQ(writer.header("Content-Type"), "text/plain; charset=utf-8") << method;
  }
}

}  // namespace
}  // namespace posebridge
