#include "routes/config_routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "config/config.h"
#include "support/config_fixture.h"
#include "support/file_size_cap.h"

namespace posebridge {
namespace {

using test_support::fatalLine;
using test_support::FileSizeCap;

class Routes : public test_support::ConfigFolder {
 protected:
  void TearDown() override {
    setFileDialog(nullptr);
    ConfigFolder::TearDown();
  }

  // A stand-in dialog that records what it was asked and gives `result`.
  void answerDialog(platform::FileDialogResult result) {
    setFileDialog([this, result](const std::string& title, const std::string& pattern,
                                 const std::string& startFolder) {
      std::lock_guard lock(mutex_);
      titles.push_back(title);
      patterns.push_back(pattern);
      startFolders.push_back(startFolder);
      return result;
    });
  }
  void chooseFile(const std::string& path) { answerDialog({path, true, std::nullopt}); }

  static ResponseWriter call(void (*handler)(ResponseWriter&, const Request&),
                             const std::string& method, const std::string& query) {
    Request request;
    request.method = method;
    request.rawQuery = query;
    request.target = "/x?" + query;
    ResponseWriter writer;
    handler(writer, request);
    return writer;
  }
  static ResponseWriter select(const std::string& query) {
    return call(selectFileHandler, "GET", query);
  }

  std::mutex mutex_;
  std::vector<std::string> titles, patterns, startFolders;
};

TEST_F(Routes, CreateConfigTakesOnlyPost) {
  for (const char* method : {"GET", "post", "PUT", "HEAD"}) {
    ResponseWriter reply = call(createConfig, method, "");
    EXPECT_EQ(reply.status(), 405) << method;
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(reply.body(), "Only POST method is allowed\n");
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Routes, CreateConfigWritesTheDefaultsOnce) {
  testing::internal::CaptureStdout();
  ResponseWriter first = call(createConfig, "POST", "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[OK] Created default config file: " + file + "\n");
  EXPECT_EQ(first.status(), 200);
  EXPECT_EQ(first.body(), "Config file created: " + file);
  EXPECT_EQ(readConfig(), kDefaultConfig);

  writeConfig("host=changed");
  testing::internal::CaptureStdout();
  ResponseWriter second = call(createConfig, "POST", "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(second.body(), first.body());
  EXPECT_EQ(readConfig(), "host=changed");
}

TEST_F(Routes, UnknownTypeOpensNoDialog) {
  chooseFile("/x/TrackIR5.exe");
  writeConfig("host=a");
  for (const char* query : {"", "type=", "type=TrackIR", "type=trackir%20", "kind=trackir",
                            "type=Opentrack", "type=trackir,opentrack"}) {
    ResponseWriter reply = select(query);
    EXPECT_EQ(reply.status(), 200) << query;
    EXPECT_EQ(reply.body(), "Invalid file type specified") << query;
  }
  EXPECT_TRUE(titles.empty());
  EXPECT_EQ(readConfig(), "host=a");
}

TEST_F(Routes, TypeChoosesTitleAndKey) {
  writeConfig(std::string(kDefaultConfig));
  chooseFile("/opt/tools/app.exe");
  select("type=opentrack&type=trackir");  // the first value counts
  select("type=%74rackir");               // percent-decoded
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Select Opentrack Executable", "Select TrackIR Executable"}));
  EXPECT_EQ(patterns, (std::vector<std::string>{"*.exe", "*.exe"}));
  ConfigMap config = ReadConfig(file);
  EXPECT_EQ(config["opentrack_path"], "/opt/tools/app.exe");
  EXPECT_EQ(config["trackir_path"], "/opt/tools/app.exe");
}

TEST_F(Routes, TrackirStoresTheFolder) {
  writeConfig("host=h\n\nport=1\nodd=a=b\ntrackir_path=old\nopentrack_path=/o/opentrack");
  const std::string chosen = "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\\TrackIR5.exe";
  chooseFile(chosen);
  ResponseWriter reply = select("type=trackir");
  EXPECT_EQ(reply.status(), 200);
  EXPECT_EQ(reply.body(), "Selected file: " + chosen);  // the file, not the folder
  // The empty line and the line with two "=" go; the other keys stay.
  EXPECT_EQ(ReadConfig(file),
            (ConfigMap{{"host", "h"},
                       {"port", "1"},
                       {"trackir_path", "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5"},
                       {"opentrack_path", "/o/opentrack"}}));
  EXPECT_EQ(readConfig().find('\n' + std::string("\n")), std::string::npos);
}

TEST_F(Routes, OpentrackStoresThePathWhole) {
  writeConfig(std::string(kDefaultConfig));
  chooseFile("/home/u/Опентрек/TrackIR5.exe");
  ResponseWriter reply = select("type=opentrack");
  EXPECT_EQ(reply.body(), "Selected file: /home/u/Опентрек/TrackIR5.exe");
  EXPECT_EQ(ReadConfig(file)["opentrack_path"], "/home/u/Опентрек/TrackIR5.exe");
}

TEST_F(Routes, CancelOrDialogErrorLeavesTheFile) {
  // Lines that a rewrite would drop show that nothing was rewritten.
  const std::string before = "host=a\r\n\r\nx=1=2\nport=1\nport=2\n";
  writeConfig(before);
  answerDialog({});
  EXPECT_EQ(select("type=trackir").body(), "No file selected");
  EXPECT_EQ(readConfig(), before);

  answerDialog({"", false, std::string("exec: \"zenity\": not found")});
  EXPECT_EQ(select("type=opentrack").body(),
            "File selection cancelled or failed: exec: \"zenity\": not found");
  EXPECT_EQ(readConfig(), before);
}

TEST_F(Routes, APathTheFileCannotStoreIsRefusedAndNothingWritten) {
  // Lines that a rewrite would drop show that nothing was rewritten.
  const std::string before = std::string(kDefaultConfig) + "\nodd=a=b\n\n";
  writeConfig(before);
  const std::string lineBreak =
      "File selection cancelled or failed: the path holds a line break, which the config file "
      "cannot store";
  const std::string equals =
      "File selection cancelled or failed: the path holds \"=\", which the config file cannot "
      "store";
  struct Case {
    const char* chosen;
    const std::string& reply;
  };
  const Case cases[] = {
      {"/tmp/x\nhost=10.0.0.1\ny.exe", lineBreak},
      {"/tmp/x\rhost=1.exe", lineBreak},
      {"/tmp/TrackIR5\n/TrackIR5.exe", lineBreak},
      {"C:\\Games=old\\opentrack\\opentrack.exe", equals},
      {"C:\\Games=old\\TrackIR5\\TrackIR5.exe", equals},
      {"C:\\TrackIR=\\TrackIR5.exe", equals},
      {"/opt/=/opentrack.exe", equals},
      {"/opt/opentrack/open=track.exe", equals},
  };
  for (const char* type : {"trackir", "opentrack"}) {
    for (const Case& c : cases) {
      chooseFile(c.chosen);
      ResponseWriter reply = select(std::string("type=") + type);
      EXPECT_EQ(reply.status(), 200) << type << " " << c.chosen;
      EXPECT_EQ(reply.body(), c.reply) << type << " " << c.chosen;
      EXPECT_EQ(readConfig(), before) << type << " " << c.chosen;
    }
  }
}

// The dialog opens beside the current choice, else, for TrackIR, in its
// usual install folder, else where the system likes.
TEST_F(Routes, DialogStartsWhereTheFileLikelyIs) {
  const std::string trackir = home + "/Игры/TrackIR5";
  const std::string opentrack = home + "/open track";
  const std::string programs = home + "/Program Files (x86)";
  const std::string usual = programs + "/NaturalPoint/TrackIR5";
  const std::string missing = home + "/gone";
  std::filesystem::create_directories(trackir);
  std::filesystem::create_directories(opentrack);
  std::filesystem::create_directories(usual);
  std::filesystem::create_directories(home + "/a file's folder");
  std::ofstream(home + "/a file's folder/TrackIR5.exe") << "";
  struct Case {
    const char* type;
    std::string config;
    std::optional<std::string> programFiles;
    std::string expected;
  };
  const Case cases[] = {
      {"trackir", "trackir_path=" + trackir + "\nopentrack_path=" + missing + "/o.exe", programs,
       trackir},
      {"trackir", "trackir_path=" + trackir + "//", std::nullopt, trackir},
      {"trackir", "trackir_path=" + missing, programs, usual},
      {"trackir", "host=h", programs, usual},
      // A stored file, not a folder, says nothing; neither does a
      // ProgramFiles(x86) without TrackIR in it.
      {"trackir", "trackir_path=" + home + "/a file's folder/TrackIR5.exe", programs, usual},
      {"trackir", "trackir_path=" + missing, home, ""},
      {"trackir", "trackir_path=" + missing, std::nullopt, ""},
      {"trackir", "trackir_path=TrackIR5", std::nullopt, ""},
      {"opentrack", "opentrack_path=" + opentrack + "/opentrack.exe", programs, opentrack},
      {"opentrack", "opentrack_path=" + opentrack + "/gone.exe", programs, opentrack},
      {"opentrack", "opentrack_path=" + missing + "/opentrack.exe", programs, ""},
      {"opentrack", "opentrack_path=opentrack.exe\ntrackir_path=" + trackir, programs, ""},
      {"opentrack", "", programs, ""},
  };
  for (const Case& c : cases) {
    writeConfig(c.config);
    if (c.programFiles)
      setenv("ProgramFiles(x86)", c.programFiles->c_str(), 1);
    else
      unsetenv("ProgramFiles(x86)");
    answerDialog({});
    select(std::string("type=") + c.type);
    ASSERT_FALSE(startFolders.empty());
    EXPECT_EQ(startFolders.back(), c.expected) << c.type << " " << c.config;
  }
  unsetenv("ProgramFiles(x86)");

  // A relative path is not read against the program's current folder.
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(home);
  writeConfig("trackir_path=Игры/TrackIR5\nopentrack_path=open track/opentrack.exe");
  select("type=trackir");
  select("type=opentrack");
  std::filesystem::current_path(before);
  EXPECT_EQ(std::vector(startFolders.end() - 2, startFolders.end()),
            (std::vector<std::string>{"", ""}));

  // No file at all: the system's choice, and still no file.
  std::filesystem::remove(file);
  select("type=opentrack");
  EXPECT_EQ(startFolders.back(), "");
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The Windows dialog moves the process's current folder to wherever the user
// browsed; launched programs would inherit it, and a bare-drive APPDATA would
// be read against it.
TEST_F(Routes, SelectionLeavesTheCurrentFolderAsItWas) {
  writeConfig(std::string(kDefaultConfig));
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::create_directories(home + "/browsed");
  for (const char* type : {"type=trackir", "type=opentrack"}) {
    for (bool chosen : {true, false}) {
      setFileDialog([&](const std::string&, const std::string&, const std::string&) {
        std::filesystem::current_path(home + "/browsed");
        return chosen ? platform::FileDialogResult{home + "/browsed/TrackIR5.exe", true, {}}
                      : platform::FileDialogResult{};
      });
      select(type);
      EXPECT_EQ(std::filesystem::current_path(), before) << type << " chosen: " << chosen;
      std::filesystem::current_path(before);
    }
  }
}

TEST_F(Routes, FailedRewriteIsReportedAndLeavesTheFile) {
  writeConfig(std::string(kDefaultConfig));
  chooseFile("/opt/" + std::string(400, 'o') + "/opentrack.exe");
  ResponseWriter reply;
  {
    FileSizeCap cap(300);
    reply = select("type=opentrack");
  }
  EXPECT_EQ(reply.status(), 200);
  EXPECT_TRUE(reply.body().starts_with("Failed to update config file: write ")) << reply.body();
  EXPECT_EQ(readConfig(), kDefaultConfig);
}

TEST_F(Routes, SelectionWithoutAFileEndsTheProgram) {
  // The file is read only after the dialog closes; it may be gone by then.
  chooseFile("/opt/opentrack.exe");
  EXPECT_EXIT(select("type=opentrack"), testing::ExitedWithCode(1),
              fatalLine("open [^ ]*/Posebridge/config.cfg: No such file or directory\n$"));
}

// Two selections may have their dialogs open at the same time; each then
// reads, changes and rewrites the file, and neither change may be lost.
TEST_F(Routes, OverlappingSelectionsKeepBothChoices) {
  writeConfig(std::string(kDefaultConfig));
  std::mutex mutex;
  std::condition_variable bothOpen;
  int open = 0;
  bool overlapped = true;
  setFileDialog([&](const std::string& title, const std::string&, const std::string&) {
    std::unique_lock lock(mutex);
    ++open;
    bothOpen.notify_all();
    // A dialog must not hold up the other request.
    if (!bothOpen.wait_for(lock, std::chrono::seconds(10), [&] { return open == 2; }))
      overlapped = false;
    return platform::FileDialogResult{
        title.find("TrackIR") != std::string::npos ? "/new/TrackIR5.exe" : "/new/opentrack", true,
        std::nullopt};
  });
  std::string trackirReply, opentrackReply;
  std::thread trackir([&] { trackirReply = select("type=trackir").body(); });
  std::thread opentrack([&] { opentrackReply = select("type=opentrack").body(); });
  trackir.join();
  opentrack.join();

  EXPECT_TRUE(overlapped);
  EXPECT_EQ(trackirReply, "Selected file: /new/TrackIR5.exe");
  EXPECT_EQ(opentrackReply, "Selected file: /new/opentrack");
  ConfigMap config = ReadConfig(file);
  EXPECT_EQ(config["trackir_path"], "/new");
  EXPECT_EQ(config["opentrack_path"], "/new/opentrack");
  EXPECT_EQ(config["host"], "localhost");
}

// Many read-change-rewrites at once, each adding its own key: a rewrite
// made from a stale read would drop another's key.
TEST_F(Routes, ConcurrentStoresLoseNothing) {
  writeConfig(std::string(kDefaultConfig));
  constexpr int kThreads = 4, kKeysEach = 25;
  std::vector<std::thread> threads;
  std::vector<std::string> errors(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &errors] {
      for (int k = 0; k < kKeysEach; ++k) {
        std::string key = "key" + std::to_string(t) + "_" + std::to_string(k);
        if (auto error = storeConfigValue(key, std::to_string(k))) errors[t] = *error;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& error : errors) EXPECT_EQ(error, "");
  ConfigMap config = ReadConfig(file);
  EXPECT_EQ(config.size(), 4u + kThreads * kKeysEach);
  EXPECT_EQ(config["port"], "4242");
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace posebridge
