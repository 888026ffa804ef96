#include "routes/settings_route.h"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <thread>

#include "config/config.h"
#include "routes/config_routes.h"
#include "support/config_fixture.h"

namespace posebridge {
namespace {

constexpr const char* kForm = "application/x-www-form-urlencoded";

class Settings : public test_support::ConfigFolder {
 protected:
  void TearDown() override {
    setFileDialog(nullptr);
    ConfigFolder::TearDown();
  }

  static ResponseWriter call(const std::string& method, const std::string& body = "",
                             std::optional<std::string> type = kForm) {
    Request request;
    request.method = method;
    request.target = request.path = "/settings";
    if (type) request.headers.push_back({"Content-Type", *type});
    request.body = body;
    ResponseWriter writer;
    settingsHandler(writer, request);
    return writer;
  }
  static ResponseWriter post(const std::string& body) { return call("POST", body); }

  std::string json(const std::string& host, const std::string& port, const std::string& trackir,
                   const std::string& opentrack, bool autostart = false, bool keepRunning = false,
                   const std::string& language = "ru") const {
    auto flag = [](bool on) { return on ? "true" : "false"; };
    return R"({"host":")" + host + R"(","port":")" + port + R"(","trackirPath":")" + trackir +
           R"(","opentrackPath":")" + opentrack + R"(","autostart":)" + flag(autostart) +
           R"(,"keepRunning":)" + flag(keepRunning) + R"(,"language":")" + language +
           R"(","configFile":")" + escaped(file) + R"("})";
  }
  // A path as a JSON string holds it: Windows' backslashes doubled.
  static std::string escaped(const std::string& path) {
    std::string text;
    for (char c : path) {
      if (c == '\\') text.push_back('\\');
      text.push_back(c);
    }
    return text;
  }
};

// Lines that any rewrite would drop or change: a refusal that wrote
// anything shows.
const std::string kKeptByHand = "host=pc\r\n\r\n# note\nodd=a=b\nport=1\nport=4242\nextra=1\n";

TEST_F(Settings, GetGivesTheFileAsItIs) {
  writeConfig("host=pc\nport=4242\ntrackir_path=C:\\T\\\"x\"\nodd=a=b\nextra=1");
  for (const char* method : {"GET", "HEAD"}) {
    ResponseWriter reply = call(method);
    EXPECT_EQ(reply.status().value_or(200), 200) << method;
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    EXPECT_EQ(reply.body(), json("pc", "4242", R"(C:\\T\\\"x\")", "")) << method;
  }
}

TEST_F(Settings, NoFileIs404AndStaysSo) {
  for (const char* method : {"GET", "HEAD", "POST"}) {
    ResponseWriter reply = call(method, "port=4343");
    EXPECT_EQ(reply.status(), 404) << method;
    EXPECT_EQ(reply.body(), "") << method;
  }
  EXPECT_FALSE(std::filesystem::exists(home + "/Posebridge"));
}

TEST_F(Settings, OtherMethodsAre405) {
  writeConfig(kKeptByHand);
  for (const char* method : {"PUT", "DELETE", "PATCH", "OPTIONS", "get", "post"}) {
    ResponseWriter reply = call(method, "port=4343");
    EXPECT_EQ(reply.status(), 405) << method;
    EXPECT_EQ(reply.header("Allow"), "GET, HEAD, POST") << method;
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(readConfig(), kKeptByHand);
}

TEST_F(Settings, AcceptedValuesAreStoredAndTheRestKept) {
  struct Case {
    std::string form, host, port;
  };
  // Four labels of 63 and a last of 61: the longest name.
  const std::string label = std::string(63, 'a') + ".";
  const std::string longest = label + label + label + std::string(61, 'b');
  const Case cases[] = {
      {"host=192.168.1.20", "192.168.1.20", "4242"},
      {"port=4343", "pc", "4343"},
      {"host=gaming-pc.lan&port=1", "gaming-pc.lan", "1"},
      {"host=my_pc", "my_pc", "4242"},
      // IPv6 addresses are stored as written; the start brackets a bare one.
      {"port=65535&host=%3A%3A1", "::1", "65535"},
      {"host=%5B%3A%3A1%5D", "[::1]", "4242"},
      {"host=fe80%3A%3A1%2512", "fe80::1%12", "4242"},
      {"host=" + longest, longest, "4242"},
      {"port=04343", "pc", "4343"},                    // stored without the zero
      {"host=a&host=b", "a", "4242"},                  // the first value counts
      {"host=h&trackir_path=%2Fevil&x", "h", "4242"},  // not settings of this form
  };
  for (const Case& c : cases) {
    writeConfig(kKeptByHand);
    ResponseWriter reply = post(c.form);
    EXPECT_EQ(reply.status().value_or(200), 200) << c.form << ": " << reply.body();
    EXPECT_EQ(reply.body(), json(c.host, c.port, "", "")) << c.form;
    EXPECT_EQ(ReadConfig(file), (ConfigMap{{"host", c.host}, {"port", c.port}, {"extra", "1"}}))
        << c.form;
  }
}

TEST_F(Settings, RefusedValuesLeaveTheFileByteForByte) {
  struct Case {
    std::string form, reply;
  };
  const std::string range = "Invalid port: it must be a whole number from 1 to 65535\n";
  const std::string space = "Invalid host: it holds white space\n";
  const std::string invisible = "Invalid host: it holds an invisible character\n";
  const std::string other =
      "Invalid host: use plain letters, digits, hyphens and dots, or an IP address\n";
  const std::string portInside = "Invalid host: put the port in the Port field\n";
  const Case cases[] = {
      {"host=", "Invalid host: it is empty\n"},
      {"host", "Invalid host: it is empty\n"},
      {"host=pc%3A4242", portInside},
      {"host=%5B%3A%3A1%5D%3A4242", portInside},
      {"host=http%3A%2F%2Fpc", "Invalid host: type the PC's name or IP address, without http://\n"},
      {"host=pc%E2%80%8B", invisible},  // a zero-width space
      {"host=%EF%BB%BFpc", invisible},  // a byte-order mark
      {"host=pc%00", invisible},
      {"host=pc%7F", invisible},
      {"host=pc%C2%85x", invisible},                          // a C1 control, in UTF-8
      {"host=%D0%B8%D0%B3%D1%80%D0%B0.%D1%80%D1%84", other},  // игра.рф
      {"host=1234", other},
      {"host=127.1", other},
      {"host=-pc", other},
      {"host=a%3Db", other},
      {"host=my+pc", space},
      {"host=%20pc", space},
      {"host=pc%09", space},
      {"host=%C2%A0pc", space},       // a no-break space
      {"host=pc%0Aport%3D1", space},  // a line of its own
      {"host=pc%0D", space},
      {"host=" + std::string(254, 'a'), "Invalid host: it is longer than 253 bytes\n"},
      {"host=%FFpc", "Invalid host: it is not UTF-8 text\n"},
      {"host=%C0%AE", "Invalid host: it is not UTF-8 text\n"},  // an overlong "."
      {"port=", "Invalid port: it is empty\n"},
      {"port=0", range},
      {"port=00", range},
      {"port=65536", range},
      {"port=99999999999999999999999", range},
      {"port=-1", range},
      {"port=%2B1", range},
      {"port=+1", range},  // "+" is a space in a form
      {"port=1%20", range},
      {"port=4.2", range},
      {"port=0x10", range},
      {"port=%D9%A3", range},  // an Arabic-Indic digit
      {"port=4343%0Ahost%3Devil", range},
      // A good value beside a bad one is not stored either.
      {"host=good&port=0", range},
      {"port=4343&host=", "Invalid host: it is empty\n"},
      {"port=%zz", "Invalid form: a field holds a broken percent escape\n"},
      {"x=1", "Invalid form: give a setting to change\n"},
      {"", "Invalid form: give a setting to change\n"},
      {"Autostart=1", "Invalid form: give a setting to change\n"},
      {"autostart=true", "Invalid autostart: it must be 1 or 0\n"},
      {"autostart=", "Invalid autostart: it must be 1 or 0\n"},
      {"autostart", "Invalid autostart: it must be 1 or 0\n"},
      {"autostart=01", "Invalid autostart: it must be 1 or 0\n"},
      {"autostart=1%20", "Invalid autostart: it must be 1 or 0\n"},
      {"autostart=1%0Ahost%3Devil", "Invalid autostart: it must be 1 or 0\n"},
      {"keep_running=on", "Invalid keep_running: it must be 1 or 0\n"},
      {"keep_running=-1", "Invalid keep_running: it must be 1 or 0\n"},
      {"language=EN", "Invalid language: it must be ru or en\n"},
      {"language=de", "Invalid language: it must be ru or en\n"},
      {"language=", "Invalid language: it must be ru or en\n"},
      {"language=en-GB", "Invalid language: it must be ru or en\n"},
      // A good switch beside a bad value is not stored either.
      {"autostart=1&keep_running=2", "Invalid keep_running: it must be 1 or 0\n"},
      {"language=en&port=0", range},
  };
  writeConfig(kKeptByHand);
  for (const Case& c : cases) {
    ResponseWriter reply = post(c.form);
    EXPECT_EQ(reply.status(), 400) << c.form;
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.body(), c.reply) << c.form;
    EXPECT_EQ(readConfig(), kKeptByHand) << c.form;
  }
  EXPECT_TRUE(strayFiles().empty());
}

// The switches are "1" or absent and Russian is never written down, so the
// default file stays the default: a key set and then removed leaves the
// file as it was, byte for byte, and every other line keeps its place.
TEST_F(Settings, SwitchesAndLanguageAreStoredOrRemoved) {
  const std::string defaults(kDefaultConfig);
  struct Case {
    std::string before, form, after;
    bool autostart, keepRunning;
    std::string language;
  };
  const Case cases[] = {
      {defaults, "autostart=1", defaults + "\nautostart=1", true, false, "ru"},
      {defaults + "\nautostart=1", "autostart=0", defaults, false, false, "ru"},
      {defaults, "autostart=0", defaults, false, false, "ru"},
      {defaults, "keep_running=1", defaults + "\nkeep_running=1", false, true, "ru"},
      {defaults + "\nkeep_running=1", "keep_running=0", defaults, false, false, "ru"},
      {defaults, "language=en", defaults + "\nlanguage=en", false, false, "en"},
      {defaults + "\nlanguage=en", "language=ru", defaults, false, false, "ru"},
      {defaults, "language=ru", defaults, false, false, "ru"},
      {defaults, "language=en&autostart=1&keep_running=1",
       defaults + "\nautostart=1\nkeep_running=1\nlanguage=en", true, true, "en"},
      {defaults + "\nautostart=1\nkeep_running=1\nlanguage=en",
       "keep_running=0&autostart=0&language=ru", defaults, false, false, "ru"},
      {defaults, "autostart=1&autostart=0", defaults + "\nautostart=1", true, false, "ru"},
      // Keys in the middle of a file written by hand go without moving the rest.
      {"port=1\nautostart=1\nhost=pc\nkeep_running=1", "autostart=0&keep_running=0",
       "port=1\nhost=pc", false, false, "ru"},
      {"language=en\nport=1", "keep_running=1&language=en", "language=en\nport=1\nkeep_running=1",
       false, true, "en"},
  };
  for (const Case& c : cases) {
    writeConfig(c.before);
    ResponseWriter reply = post(c.form);
    EXPECT_EQ(reply.status().value_or(200), 200) << c.form << ": " << reply.body();
    const std::string fields = R"("autostart":)" + std::string(c.autostart ? "true" : "false") +
                               R"(,"keepRunning":)" + (c.keepRunning ? "true" : "false") +
                               R"(,"language":")" + c.language + R"(")";
    EXPECT_NE(reply.body().find(fields), std::string::npos) << c.form << ": " << reply.body();
    EXPECT_EQ(readConfig(), c.after) << c.form;
  }
}

// Only "1" is on and only "en" is English: a value put there by hand reads
// as the default, as a file without the key does.
TEST_F(Settings, GetReadsOddValuesAsTheDefault) {
  struct Case {
    std::string file;
    bool autostart, keepRunning;
    std::string language;
  };
  const Case cases[] = {
      {"", false, false, "ru"},
      {"autostart=1\nkeep_running=1\nlanguage=en", true, true, "en"},
      {"autostart=yes\nkeep_running=true\nlanguage=EN", false, false, "ru"},
      {"autostart=1 \nkeep_running=0\nlanguage=en ", false, false, "ru"},
      {"autostart=\nlanguage=ru", false, false, "ru"},
      {"autostart=0\nautostart=1\nlanguage=de", true, false, "ru"},  // the last line wins
  };
  for (const Case& c : cases) {
    writeConfig(c.file);
    ResponseWriter reply = call("GET");
    EXPECT_EQ(reply.body(), json("", "", "", "", c.autostart, c.keepRunning, c.language)) << c.file;
  }
}

TEST_F(Settings, OnlyAShortFormIsTaken) {
  writeConfig(kKeptByHand);
  for (std::optional<std::string> type : std::initializer_list<std::optional<std::string>>{
           std::nullopt, "text/plain", "application/json", "multipart/form-data; boundary=x",
           "application/x-www-form-urlencodedx", ""}) {
    ResponseWriter reply = call("POST", "port=4343", type);
    EXPECT_EQ(reply.status(), 415) << type.value_or("(none)");
  }
  ResponseWriter tooLong = post("port=4343&x=" + std::string(kMaxSettingsForm, 'x'));
  EXPECT_EQ(tooLong.status(), 413);
  EXPECT_EQ(readConfig(), kKeptByHand);

  // The type's parameters and case don't matter; a form of the limit is taken.
  ResponseWriter typed =
      call("POST", "port=4343", "Application/X-WWW-Form-URLEncoded ; charset=UTF-8");
  EXPECT_EQ(typed.status().value_or(200), 200) << typed.body();
  std::string full = "port=4344&x=";
  full.resize(kMaxSettingsForm, 'x');
  EXPECT_EQ(post(full).status().value_or(200), 200);
  EXPECT_EQ(ReadConfig(file)["port"], "4344");
}

TEST_F(Settings, AnUnreadableFileIsReportedNotFatal) {
  const std::string overLong = "host=" + std::string(70000, 'h');
  writeConfig(overLong);
  ResponseWriter got = call("GET");
  EXPECT_EQ(got.status(), 500);
  EXPECT_TRUE(got.body().starts_with("Failed to read config file: read ")) << got.body();
  EXPECT_EQ(post("port=4343").status(), 500);
  EXPECT_EQ(readConfig(), overLong);
}

// Two saves and a selection at once, many times over: a rewrite made from
// a stale read would lose one of the three changes.
TEST_F(Settings, ConcurrentSavesAndASelectionLoseNothing) {
  setFileDialog([](const std::string&, const std::string&, const std::string&) {
    return platform::FileDialogResult{"/opt/new/opentrack.exe", true, std::nullopt};
  });
  for (int round = 0; round < 40; ++round) {
    writeConfig(kKeptByHand);
    std::barrier start(3);
    std::string host = "host" + std::to_string(round), port = std::to_string(1000 + round);
    std::string selected;
    std::jthread saveHost([&] {
      start.arrive_and_wait();
      post("host=" + host);
    });
    std::jthread savePort([&] {
      start.arrive_and_wait();
      post("port=" + port);
    });
    std::jthread select([&] {
      Request request;
      request.method = "GET";
      request.rawQuery = "type=opentrack";
      request.target = "/select-file?type=opentrack";
      ResponseWriter writer;
      start.arrive_and_wait();
      selectFileHandler(writer, request);
      selected = writer.body();
    });
    saveHost.join();
    savePort.join();
    select.join();
    EXPECT_EQ(selected, "Selected file: /opt/new/opentrack.exe");
    ASSERT_EQ(ReadConfig(file), (ConfigMap{{"host", host},
                                           {"port", port},
                                           {"opentrack_path", "/opt/new/opentrack.exe"},
                                           {"extra", "1"}}))
        << "round " << round;
  }
}

}  // namespace
}  // namespace posebridge
