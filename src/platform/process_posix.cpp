#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"

extern char** environ;

namespace posebridge::platform {
namespace {

std::string spawnErrorText(const std::string& program, int error) {
  if (program.find('/') == std::string::npos && error == ENOENT)
    return "exec: \"" + program + "\": executable file not found in $PATH";
  return "fork/exec " + program + ": " + std::strerror(error);
}

// What every child gets: only the descriptors it is handed (the server's
// sockets and other children's pipes stay with us), default signal
// dispositions and an empty signal mask.
class SpawnSetup {
 public:
  explicit SpawnSetup(bool newSession) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A program started for the user outlives us and keeps out of our
    // terminal's interrupts, as it would had the user started it.
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void nullDevice(int fd) {
    posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  void duplicate(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }
  void changeFolder(const std::string& folder) {
    posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
  }

  // Gives the error number; glibc reports a failed exec here as well.
  int spawn(pid_t* pid, const std::string& program, const std::vector<std::string>& args) {
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return posix_spawnp(pid, program.c_str(), &actions_, &attr_, argv.data(), environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Nobody waits for the program any longer, but someone has to collect its
// exit status, or it would stay behind as a zombie for as long as we run.
void collectWhenEnded(pid_t pid) {
  if (waitpid(pid, nullptr, WNOHANG) == pid) return;
  std::thread([pid] { waitForExit(pid); }).detach();
}

// A small file of the process table whole, or what could be read of it;
// nothing when it can't be opened.
std::optional<std::string> readWholeFile(const std::string& path) {
  FileReader file(path);
  if (file.openError()) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ReadPiece piece = file.read(buffer, sizeof buffer);
    if (piece.count == 0) break;
    text.append(buffer, piece.count);
  }
  return text;
}

}  // namespace

std::optional<std::string> startDetached(const std::string& program,
                                         const std::vector<std::string>& args) {
  SpawnSetup setup(true);
  for (int fd = 0; fd <= 2; ++fd) setup.nullDevice(fd);
  pid_t pid;
  if (int rc = setup.spawn(&pid, program, args); rc != 0) return spawnErrorText(program, rc);
  collectWhenEnded(pid);
  return std::nullopt;
}

struct WatchedProcess::State {
  pid_t pid = -1;
  int errorPipe = -1;  // our read end
  size_t errorLimit = 0;
  std::string errorOutput;

  ~State() {
    if (errorPipe >= 0) close(errorPipe);
    if (pid > 0) collectWhenEnded(pid);
  }

  // Reads what the pipe holds now; closes it at its end.
  void drain() {
    char buffer[4096];
    while (errorPipe >= 0) {
      ssize_t n = read(errorPipe, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) {
        close(errorPipe);
        errorPipe = -1;
        return;
      }
      size_t room = errorLimit - errorOutput.size();
      errorOutput.append(buffer, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
  }
};

WatchedProcess::WatchedProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
WatchedProcess::~WatchedProcess() = default;

std::optional<WatchedProcess::Ended> WatchedProcess::waitFor(std::chrono::milliseconds patience) {
  if (ended_) return ended_;
  auto until = std::chrono::steady_clock::now() + patience;
  int status = 0;
  for (;;) {
    state_->drain();
    pid_t got = waitpid(state_->pid, &status, WNOHANG);
    if (got == state_->pid || (got < 0 && errno != EINTR)) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // The end of the process can't be polled for together with the pipe,
    // so the wait goes in short slices.
    pollfd pipe{state_->errorPipe, POLLIN, 0};
    poll(&pipe, state_->errorPipe >= 0 ? 1 : 0, static_cast<int>(std::min<long>(left.count(), 50)));
  }
  // Not to the pipe's end: a program that this one started may hold it.
  state_->drain();
  state_->pid = -1;
  int exitStatus = WIFEXITED(status)     ? WEXITSTATUS(status)
                   : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                         : -1;
  ended_ = Ended{exitStatus, std::move(state_->errorOutput)};
  return ended_;
}

WatchedStart startWatched(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, size_t errorLimit) {
  WatchedStart start;
  auto state = std::make_unique<WatchedProcess::State>();
  state->errorLimit = errorLimit;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    start.error = std::string("pipe: ") + std::strerror(errno);
    return start;
  }
  state->errorPipe = pipeFds[0];
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  SpawnSetup setup(true);
  setup.nullDevice(0);
  setup.nullDevice(1);
  setup.duplicate(pipeFds[1], 2);
  setup.changeFolder(folder);
  // A path relative to our folder is made absolute before the child moves.
  std::string path = program;
  if (path.find('/') != std::string::npos && path.front() != '/')
    if (auto here = currentFolder()) path = *here + "/" + path;
  pid_t pid;
  int rc = setup.spawn(&pid, path, args);
  close(pipeFds[1]);
  if (rc != 0) {
    start.error = spawnErrorText(program, rc);
    return start;
  }
  state->pid = pid;
  start.process = std::make_unique<WatchedProcess>(std::move(state));
  return start;
}

std::string systemFolder() {
  return "/";
}

CapturedRun runAndCapture(const std::string& program, const std::vector<std::string>& args) {
  CapturedRun run;
  int pipeFds[2];
  // Close-on-exec, so that no other child started meanwhile holds the
  // write end open and keeps us from seeing the end of the output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.error = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  SpawnSetup setup(false);
  setup.nullDevice(0);
  setup.duplicate(pipeFds[1], 1);
  setup.nullDevice(2);
  pid_t pid;
  int rc = setup.spawn(&pid, program, args);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    run.error = spawnErrorText(program, rc);
    return run;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  run.exitStatus = waitForExit(pid);
  return run;
}

CapturedRun listProcesses() {
  CapturedRun run;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    run.error = std::string("/proc: ") + std::strerror(errno);
    return run;
  }
  std::vector<ProcessEntry> processes;
  while (dirent* entry = readdir(proc)) {
    const char* name = entry->d_name;
    if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
    std::string dir = std::string("/proc/") + name;
    // A process may end while we look; then its files are gone.
    auto comm = readWholeFile(dir + "/comm");
    if (!comm) continue;
    // A child that has ended but not yet been waited for (a launched
    // program, say) runs no more, and Windows would not list it.
    auto stat = readWholeFile(dir + "/stat");
    if (!stat) continue;
    size_t nameEnd = stat->rfind(')');
    if (nameEnd != std::string::npos && stat->compare(nameEnd, 3, ") Z") == 0) continue;
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    char exe[4096];
    ssize_t exeLength = readlink((dir + "/exe").c_str(), exe, sizeof exe);
    std::string_view exePath(exe, exeLength > 0 ? static_cast<size_t>(exeLength) : 0);
    std::string cmdline = readWholeFile(dir + "/cmdline").value_or("");
    processes.push_back({processImageName(*comm, exePath, cmdline), std::atol(name)});
  }
  closedir(proc);
  std::sort(processes.begin(), processes.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  run.output = formatProcessList(processes);
  return run;
}

}  // namespace posebridge::platform
