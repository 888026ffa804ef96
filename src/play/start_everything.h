#pragma once

// "Start everything": TrackIR 5, then the bridge, then opentrack, each only
// when it isn't running yet, as a player would press the page's buttons one
// by one, waiting for each. One sequence at a time, on a thread of its own,
// whose state any page can read while it runs and after it has ended.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace posebridge {

// A launch as its route answers it: the status, and the text of the reply
// (empty for a bare status).
struct LaunchReply {
  int status = 200;
  std::string text;
};

// Whether a launch leaves its program started or on its way: 200, 202 "…
// is still starting", 409 "… is already running" or "… is starting".
bool launchCountsAsDone(const LaunchReply& reply);

// Whether a refused start may go through once TrackIR's software is up: its
// process is not in the list yet, or it answered the registration with a
// code.
bool startMayYetGoThrough(std::string_view reason);

// How long the sequence waits between two tries of the start, and for how
// long it tries.
inline constexpr std::chrono::seconds kStartRetryEvery{2};
inline constexpr std::chrono::seconds kStartRetryFor{30};

enum class PlayStep { trackIR, bridge, opentrack, allRunning };

// What the page shows for each step: "Starting TrackIR 5…", "Connecting to
// TrackIR…", "Starting opentrack…", "All running: press Start in opentrack".
std::string_view stepText(PlayStep step);
// Its name in the state route: "trackir", "bridge", "opentrack", "done".
std::string_view stepName(PlayStep step);

struct PlayState {
  bool running = false;
  // The step it is on, or the one it ended at; none before the first.
  std::optional<PlayStep> step;
  // The reply text of the step that stopped the sequence (empty for a bare
  // 500 of a launch); none while it runs or when it got through.
  std::optional<std::string> failure;
};

// What the sequence acts on. Every member must be set but `sleep`.
struct PlayWorld {
  using Clock = std::chrono::steady_clock;

  std::function<bool()> trackIRRunning;
  std::function<LaunchReply()> launchTrackIR;
  std::function<bool()> bridgeRunning;
  // A start that says nothing when it is refused: gives the reason, or
  // nothing once the run is up.
  std::function<std::optional<std::string>()> tryStart;
  // Tells the refusal that the sequence stops at, as a refused start would.
  std::function<void(const std::string& reason)> reportRefusal;
  std::function<bool()> opentrackRunning;
  std::function<LaunchReply()> launchOpentrack;
  // One console line.
  std::function<void(const std::string& line)> say;
  std::function<Clock::time_point()> now;
  // Empty: a real wait, which the end of the sequence's owner cuts short.
  std::function<void(Clock::duration)> sleep;
};

class StartEverything {
 public:
  explicit StartEverything(PlayWorld world);
  StartEverything(const StartEverything&) = delete;
  StartEverything& operator=(const StartEverything&) = delete;
  // Ends a sequence under way at its next wait, and joins its thread.
  ~StartEverything();

  // Starts the sequence, unless one runs: then nothing happens. Whether this
  // call started it.
  bool start();

  PlayState state() const;

  // Waits until no sequence runs; gives the state then.
  PlayState awaitEnd() const;

 private:
  void run();
  // Gives the failure that stopped it, or nothing when all runs.
  std::optional<std::string> sequence();
  void enter(PlayStep step);
  // Waits `period`; false when the owner is ending meanwhile.
  bool pause(PlayWorld::Clock::duration period);
  bool ending() const;

  const PlayWorld world_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  PlayState state_;
  bool ending_ = false;
  // Starts, and the thread that each leaves behind, one at a time. Each
  // start joins the thread of the sequence before, which has ended by then,
  // so that no thread is left that nobody accounts for.
  std::mutex startMutex_;
  std::thread thread_;
};

}  // namespace posebridge
