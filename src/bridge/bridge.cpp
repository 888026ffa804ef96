#include "bridge/bridge.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log.h"
#include "bridge/pose_loop.h"
#include "bridge/trackir_dll.h"
#include "bridge/trackir_watch.h"
#include "bridge/udp_link.h"
#include "config/config.h"
#include "config/network_values.h"
#include "config/trackir_folder.h"
#include "lifetime/console_wait.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/scheduling.h"

namespace posebridge {
namespace {

// The threads of one run and what they share.
struct RunThreads {
  std::shared_ptr<PoseQueue> queue;
  std::shared_ptr<StopSignal> stop;
  std::thread sender;
  std::thread poller;
  std::thread watcher;  // of TrackIR's process
};

// What the health route reads of the current run. It has a lock of its own,
// so that a reading never waits behind a start that runs the process list
// or loads the client library.
struct RunRecord {
  std::mutex mutex;
  std::shared_ptr<const RunHealth> health;  // empty while no run is up
  std::string destination;
  std::optional<std::string> startError;  // the last refusal, until a start begins
};

constexpr std::string_view kFailPrefix = "[FAIL] ";

void recordStartError(RunRecord& record, std::optional<std::string> error) {
  std::lock_guard lock(record.mutex);
  record.startError = std::move(error);
}

struct BridgeState {
  // Starts and stops are serialised, so the slots never change under each
  // other.
  std::mutex mutex;
  std::shared_ptr<StopSignal> stopSignal;  // slot: the current run's signal
  std::shared_ptr<UdpLink> socket;         // slot: the current run's socket
  std::optional<RunThreads> current;
  RunRecord record;
};

BridgeState& bridgeState() {
  static auto* state = new BridgeState;  // used until the process ends
  return *state;
}

// Where the lines of a start's progress go: to the console at once, or held
// for a try that may yet be refused, so that the retries of a start leave
// no trace and one that gets under way tells its steps in order.
class StartLines {
 public:
  explicit StartLines(bool held) : held_(held) {}

  void say(std::string line) {
    if (held_)
      lines_.push_back(std::move(line));
    else
      consoleLine(line);
  }

  // The run is under way: what was held goes out.
  void release() {
    for (const std::string& line : lines_) consoleLine(line);
    lines_.clear();
  }

 private:
  bool held_;
  std::vector<std::string> lines_;
};

// Ends the current run's threads and joins them, so that no thread outlives
// its run. With the queue closed the sender ends after the frame in hand;
// the poller ends at its next hand-over or stop check, within one poll
// period, or at once while it waits for TrackIR; the watcher at once, or
// after the process list that it is reading. The socket closes only after
// the sender has ended: closed under a frame in hand, it would fail that
// frame's write, and a plain stop would read as "Unable to send data over
// UDP" on the console.
void endCurrentRun(BridgeState& state) {
  {
    std::lock_guard lock(state.record.mutex);
    state.record.health.reset();
    state.record.destination.clear();
  }
  if (state.current) {
    state.current->queue->close();
    state.current->sender.join();
  }
  if (state.socket) {
    state.socket->close();
    state.socket.reset();
  }
  if (state.current) {
    state.current->stop->raise();  // raised by the caller too; the waits end on it
    state.current->poller.join();
    state.current->watcher.join();
    state.current.reset();
  }
}

// What a start has made ready before it takes the bridge lock.
struct StartPlan {
  std::string folder;       // the doubled TrackIR folder
  std::string destination;  // "host:port" as shown
  std::shared_ptr<UdpLink> socket;
};

// The start's first step, before the bridge lock and before anything asks
// TrackIR to transmit: the configuration, and a socket connected to the
// destination. A lookup may take seconds, and a stop must not wait behind
// it; and a start that can't reach opentrack must leave TrackIR as it was.
// Gives the "[FAIL] Cannot reach" line when the destination can't be used.
std::optional<std::string> planStart(StartPlan& plan) {
  ConfigMap config = ReadConfig(CreateAndLoadConfig(std::string(kConfigFolder)));
  Destination destination =
      checkDestination(configValue(config, "host"), configValue(config, "port"));
  plan.destination = destination.shown;
  auto unreachable = [&](const std::string& reason) {
    return "[FAIL] Cannot reach " + destination.shown + ": " + reason;
  };
  if (destination.refusal) return unreachable(*destination.refusal);
  UdpConnection connection = setupUDPConnection(destination.host, destination.port);
  if (!connection.link) return unreachable(connection.error);
  plan.socket = std::move(connection.link);
  plan.folder = doubleBackslashes(configValue(config, "trackir_path"));
  return std::nullopt;
}

// The start under the bridge lock. Gives the console line of a check that
// the user must fix, or nothing once the run is under way.
std::optional<std::string> startRun(BridgeState& state, const StartPlan& plan, StartLines& lines) {
  if (state.stopSignal) state.stopSignal->raise();
  // A run this start replaces ends completely: its socket closes and its
  // sender does not wait for frames that will never come.
  endCurrentRun(state);
  auto stop = std::make_shared<StopSignal>();
  state.stopSignal = stop;
  const std::string& folder = plan.folder;

  if (auto failure = checkTrackIRProcess()) return failure;
  lines.say("[OK] TrackIR is running");
  if (auto failure = checkDLLExistence(folder)) return failure;
  const std::uintptr_t window = initTrackIRConnection();
  NewTrackIRDLLResult binding = NewTrackIRDLL(window, kTrackIRProfileID, folder);
  if (!binding.dll) return "[FAIL] " + binding.error;
  lines.say("[OK] Connection to TrackIR established");
  const TrackIRDLL dll = *binding.dll;
  if (std::optional<TrackIRRefusal> refusal = dll.Start())
    return std::string(kFailPrefix) + refusalText(*refusal);

  const std::shared_ptr<UdpLink>& socket = plan.socket;
  lines.say("[OK] Opened connection on " + plan.destination + " for OpenTrack");
  state.socket = socket;

  RunThreads run;
  run.queue = std::make_shared<PoseQueue>();
  run.stop = stop;
  auto queue = run.queue;
  auto health = std::make_shared<RunHealth>(socket->toLoopback());
  auto watch = std::make_shared<TrackIRWatch>();
  // Both pose threads run above normal on Windows: a game keeps the CPU
  // busy, and a pose must not wait behind its threads. The watcher has no
  // hurry.
  run.sender = std::thread([socket, queue, health] {
    platform::raiseThreadPriority();
    sendDataOverUDP(*socket, *queue, *health);
  });
  try {
    run.poller = std::thread([dll, queue, stop, health, watch] {
      platform::raiseThreadPriority();
      mainLoop(dll, *queue, *stop, *health, *watch);
    });
    run.watcher = std::thread([watch, stop, health] { watchTrackIR(*watch, *stop, *health); });
  } catch (...) {
    stop->raise();
    queue->close();
    run.sender.join();
    if (run.poller.joinable()) run.poller.join();
    throw;
  }
  state.current = std::move(run);
  std::lock_guard lock(state.record.mutex);
  state.record.health = health;
  state.record.destination = plan.destination;
  // A refusal of another start that ran meanwhile no longer holds.
  state.record.startError.reset();
  return std::nullopt;
}

std::optional<StartRefusal> startApp(StartLines& lines) {
  BridgeState& state = bridgeState();
  // The last refusal goes as soon as a start begins, before the start waits
  // for the bridge lock, not only once it succeeds: a refusal still standing
  // while a start is under way would tell another page of a start that may
  // yet succeed.
  recordStartError(state.record, std::nullopt);
  StartPlan plan;
  std::optional<std::string> failure = planStart(plan);
  const bool mendInSettings = failure.has_value();
  if (!failure) {
    std::lock_guard lock(state.mutex);
    failure = startRun(state, plan, lines);
  }
  if (!failure) {
    lines.release();
    return std::nullopt;
  }
  std::string_view reason = *failure;
  if (reason.starts_with(kFailPrefix)) reason.remove_prefix(kFailPrefix.size());
  return StartRefusal{std::string(reason), mendInSettings};
}

}  // namespace

std::string doubleBackslashes(const std::string& folder) {
  std::string doubled;
  doubled.reserve(folder.size());
  for (char c : folder) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  return doubled;
}

std::optional<std::string> checkTrackIRProcess() {
  // A list that can't be had (tasklist ending non-zero included) is an error.
  platform::CapturedRun tasks = platform::listProcesses();
  if (tasks.error) {
    consoleLine("Failed to get processes: " + *tasks.error);
    platform::exitProcess(1);
  }
  if (tasks.output.find(kTrackIRExecutable) == std::string::npos)
    return "[FAIL] TrackIR5 is not running";
  return std::nullopt;
}

std::optional<std::string> checkDLLExistence(const std::string& folder) {
  if (platform::pathKind(trackIRLibraryPath(folder)) == platform::PathKind::missing)
    return "[FAIL] NPClient64.dll does not exist in: " + folder;
  return std::nullopt;
}

std::optional<std::string> StartApp() {
  StartLines lines(false);
  std::optional<StartRefusal> refusal = startApp(lines);
  if (!refusal) return std::nullopt;
  reportStartRefusal(*refusal);
  if (!refusal->mendInSettings) requestExit();
  return refusal->reason;
}

std::optional<StartRefusal> tryStartApp() {
  StartLines lines(true);
  return startApp(lines);
}

void reportStartRefusal(const StartRefusal& refusal) {
  consoleLine(std::string(kFailPrefix) + refusal.reason);
  recordStartError(bridgeState().record, refusal.reason);
}

BridgeStatus bridgeStatus() {
  RunRecord& record = bridgeState().record;
  std::shared_ptr<const RunHealth> health;
  BridgeStatus status;
  {
    std::lock_guard lock(record.mutex);
    health = record.health;
    status.destination = record.destination;
    status.startError = record.startError;
  }
  if (!health) return status;
  status.running = true;
  status.health = health->read();
  return status;
}

void StopApplication() {
  BridgeState& state = bridgeState();
  {
    std::lock_guard lock(state.mutex);
    if (state.stopSignal) {
      state.stopSignal->raise();
      state.stopSignal.reset();
    }
    endCurrentRun(state);
  }
  consoleLine("All resources have been released and the application has been stopped.");
}

}  // namespace posebridge
