#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

// Starting programs as POSIX does it: fork and exec of shell scripts, the
// process table of /proc.

namespace posebridge::platform {
namespace {

// A scratch folder with shell scripts that leave marks.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/posebridge-process-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string script(const std::string& name, const std::string& body, bool executable = true) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Waits (bounded) for a file to appear and gives its contents.
  static std::optional<std::string> awaitFile(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(path);
      if (in) {
        std::stringstream text;
        text << in.rdbuf();
        if (!text.str().empty()) return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return std::nullopt;
  }

  std::string dir_;
};

using StartDetached = Scratch;

TEST_F(StartDetached, RunsTheProgramWithItsArgumentsAndNullStreams) {
  std::string mark = path("mark");
  std::string target = script("target",
                              "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                              "printf '%s|' \"$@\" > \"$MARK.tmp\"\n"
                              "echo \"$streams\" >> \"$MARK.tmp\"; mv \"$MARK.tmp\" \"$MARK\"\n");
  setenv("MARK", mark.c_str(), 1);
  std::vector<std::string> args = {"a b", "$(touch x)", "`id`;&\"'", ""};
  ASSERT_EQ(startDetached(target, args), std::nullopt);
  auto text = awaitFile(mark);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "a b|$(touch x)|`id`;&\"'||/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(StartDetached, FindsTheProgramOnThePath) {
  std::string mark = path("found");
  script("posebridge-standin", "echo started > \"" + mark + "\"\n");
  std::string oldPath = std::getenv("PATH");
  setenv("PATH", (dir_ + ":" + oldPath).c_str(), 1);
  auto error = startDetached("posebridge-standin", {});
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(error, std::nullopt);
  EXPECT_EQ(awaitFile(mark), "started\n");
}

TEST_F(StartDetached, ReportsAProgramThatCannotBeStarted) {
  std::string notExecutable = script("plain-file", "exit 0\n", false);
  std::string noInterpreter = path("bad-interpreter");
  std::ofstream(noInterpreter) << "#!/nonexistent/interpreter\n";
  chmod(noInterpreter.c_str(), 0755);
  struct Case {
    std::string program, errorPart;
  } cases[] = {
      {"posebridge-no-such-program", "executable file not found"},
      {path("missing"), "No such file or directory"},
      {notExecutable, "Permission denied"},
      {noInterpreter, "No such file or directory"},
      {dir_, "Permission denied"},
  };
  for (const auto& c : cases) {
    auto error = startDetached(c.program, {});
    ASSERT_TRUE(error) << c.program;
    EXPECT_NE(error->find(c.errorPart), std::string::npos) << *error;
    auto run = runAndCapture(c.program, {});
    ASSERT_TRUE(run.error) << c.program;
    EXPECT_EQ(*run.error, *error);
  }
}

TEST_F(StartDetached, LeavesNoZombieAndNoInheritedDescriptors) {
  // A descriptor of ours that is not close-on-exec, as a library might leave.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  std::string mark = path("pid");
  std::string target = script(
      "quick", "if [ -e /proc/$$/fd/" + std::to_string(leaked) +
                   " ]; then s=inherited; else s=clean; fi; echo \"$$ $s\" > \"" + mark + "\"\n");
  ASSERT_EQ(startDetached(target, {}), std::nullopt);
  close(leaked);
  auto text = awaitFile(mark);
  ASSERT_TRUE(text);
  std::istringstream fields(*text);
  long pid;
  std::string state;
  fields >> pid >> state;
  EXPECT_EQ(state, "clean");
  // Once it has ended, its entry in the process table goes away.
  std::string stat = "/proc/" + std::to_string(pid);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = access(stat.c_str(), F_OK) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(gone) << "child " << pid << " was not reaped";
}

TEST_F(Scratch, RunAndCaptureGivesOutputAndStatus) {
  std::string target = script("talk", "printf 'one\\n%s\\n' \"$1\"; echo noise >&2; exit 3\n");
  auto run = runAndCapture(target, {"two words"});
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.output, "one\ntwo words\n");

  auto killed = runAndCapture("/bin/sh", {"-c", "kill -9 $$"});
  EXPECT_EQ(killed.error, std::nullopt);
  EXPECT_NE(killed.exitStatus, 0);
}

TEST_F(Scratch, RunAndCaptureIsNotHeldUpByAProgramStartedMeanwhile) {
  // A long-lived detached child must not inherit the capture pipe; if it
  // did, the reads below would last as long as that child.
  std::string pids = path("pids");
  std::string sleeper = script("sleeper", "echo $$ >> \"" + pids + "\"; exec sleep 20\n");
  const int kChildren = 20;
  std::thread other([&] {
    for (int i = 0; i < kChildren; ++i) startDetached(sleeper, {});
  });
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(runAndCapture("/bin/echo", {"x"}).output, "x\n");
  auto took = std::chrono::steady_clock::now() - start;
  other.join();
  for (int i = 0, seen = 0; i < 200 && seen < kChildren; ++i) {
    std::ifstream in(pids);
    std::string line;
    for (seen = 0; std::getline(in, line);) ++seen;
    if (seen < kChildren) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::ifstream in(pids);
  for (long pid; in >> pid;) kill(static_cast<pid_t>(pid), SIGTERM);
  EXPECT_LT(took, std::chrono::seconds(15));
}

using WatchedRun = Scratch;

TEST_F(WatchedRun, GivesTheExitStatusAndTheFirstBytesOfStandardError) {
  // Far more than a pipe holds: the program must not stall on it.
  std::string target =
      script("talk", "head -c 300000 /dev/zero | tr '\\0' e >&2; echo out; exit 3\n");
  WatchedStart start = startWatched(target, {}, "/", 4096);
  ASSERT_TRUE(start.process) << start.error;
  auto ended = start.process->waitFor(std::chrono::seconds(60));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exitStatus, 3);
  EXPECT_EQ(ended->errorOutput, std::string(4096, 'e'));
  // Asked again, it says the same.
  auto again = start.process->waitFor(std::chrono::milliseconds(0));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->exitStatus, 3);
  EXPECT_EQ(again->errorOutput, ended->errorOutput);
}

TEST_F(WatchedRun, RunsInTheFolderItIsGiven) {
  std::string folder = path("Пр[и]м'е$р");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string target = script("where", "pwd >&2\n");
  WatchedStart start = startWatched(target, {"x"}, folder, 4096);
  ASSERT_TRUE(start.process) << start.error;
  auto ended = start.process->waitFor(std::chrono::seconds(60));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exitStatus, 0);
  EXPECT_EQ(ended->errorOutput, folder + "\n");
}

TEST_F(WatchedRun, IsDoneWhenItEndsThoughAProgramItStartedHoldsTheStream) {
  // The started program keeps standard error open for a minute; the end
  // of the one watched is what counts.
  std::string pid = path("pid");
  std::string target =
      script("go-between", "sleep 60 & echo $! > \"" + pid + "\"; echo started >&2; exit 0\n");
  WatchedStart start = startWatched(target, {}, "/", 4096);
  ASSERT_TRUE(start.process) << start.error;
  auto ended = start.process->waitFor(std::chrono::seconds(30));
  if (auto text = awaitFile(pid)) kill(static_cast<pid_t>(std::stol(*text)), SIGTERM);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exitStatus, 0);
  EXPECT_EQ(ended->errorOutput, "started\n");
}

TEST_F(WatchedRun, SaysNothingWhileItRunsAndTheEndOnceItHasEnded) {
  std::string pid = path("pid");
  std::string target = script("slow", "echo $$ > \"" + pid + "\"; exec sleep 60\n");
  WatchedStart start = startWatched(target, {}, "/", 4096);
  ASSERT_TRUE(start.process) << start.error;
  EXPECT_FALSE(start.process->waitFor(std::chrono::milliseconds(0)));
  EXPECT_FALSE(start.process->waitFor(std::chrono::milliseconds(100)));
  auto text = awaitFile(pid);
  ASSERT_TRUE(text);
  kill(static_cast<pid_t>(std::stol(*text)), SIGTERM);
  auto ended = start.process->waitFor(std::chrono::seconds(60));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exitStatus, 128 + SIGTERM);
}

TEST_F(WatchedRun, ReportsAProgramThatCannotBeStarted) {
  WatchedStart start = startWatched(script("plain-file", "exit 0\n", false), {}, "/", 4096);
  EXPECT_FALSE(start.process);
  EXPECT_NE(start.error.find("Permission denied"), std::string::npos) << start.error;
  start = startWatched("posebridge-no-such-program", {}, "/", 4096);
  EXPECT_FALSE(start.process);
  EXPECT_NE(start.error.find("executable file not found"), std::string::npos) << start.error;
}

TEST_F(Scratch, ProcessListShowsAScriptByItsFileName) {
  std::string pidFile = path("pid");
  // Not TrackIR5.exe: the program tests, which may run meanwhile, look
  // for that one.
  std::string target = script("ProbeTool.exe", "echo $$ > \"" + pidFile + "\"; sleep 5\n");
  ASSERT_EQ(startDetached(target, {}), std::nullopt);
  auto pidText = awaitFile(pidFile);
  ASSERT_TRUE(pidText);
  long pid = std::stol(*pidText);
  CapturedRun list = listProcesses();
  kill(static_cast<pid_t>(pid), SIGTERM);
  ASSERT_EQ(list.error, std::nullopt);
  EXPECT_EQ(list.exitStatus, 0);
  std::string line = "\nProbeTool.exe +" + std::to_string(pid) + "\n";
  EXPECT_TRUE(std::regex_search(list.output, std::regex(line))) << list.output;
  EXPECT_TRUE(std::regex_search(list.output, std::regex("\nplatform_tests +[0-9]+\n")));
}

}  // namespace
}  // namespace posebridge::platform
