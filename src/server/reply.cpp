#include "server/reply.h"

#include <algorithm>
#include <cstdio>

#include "server/sniff.h"

namespace posebridge {
namespace {

bool bodyAllowed(int status) {
  return status >= 200 && status != 204 && status != 304;
}

}  // namespace

Response finishReply(ResponseWriter&& writer, const Request& request) {
  Response response;
  response.status = writer.status().value_or(200);
  response.headers = writer.headers();
  response.body = writer.body();

  if (!bodyAllowed(response.status)) {
    response.body.clear();
    eraseHeaders(response.headers, "Content-Length");
    return response;
  }
  if (!response.body.empty() && !response.header("Content-Type"))
    response.headers.push_back({"Content-Type", std::string(detectContentType(response.body))});

  std::string length = std::to_string(response.body.size());
  if (request.method == "HEAD") {
    if (auto announced = response.header("Content-Length")) length = std::string(*announced);
    response.body.clear();
  }
  eraseHeaders(response.headers, "Content-Length");
  response.headers.push_back({"Content-Length", std::move(length)});
  return response;
}

std::string httpDate(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(floor<seconds>(time - day));
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kDays[weekday(day).c_encoding()], static_cast<unsigned>(date.day()),
                kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace posebridge
