#include "play/start_everything.h"

#include <exception>
#include <utility>

namespace posebridge {
namespace {

constexpr std::string_view kLinePrefix = "[Info] Start everything: ";

}  // namespace

bool launchCountsAsDone(const LaunchReply& reply) {
  // The launch routes' 409s are both of a program that runs or is being
  // started, and a 202 of one whose launcher has not returned yet: the
  // start's retries wait for it as they wait for TrackIR's software.
  return reply.status == 200 || reply.status == 202 || reply.status == 409;
}

bool startMayYetGoThrough(std::string_view reason) {
  return reason == "TrackIR5 is not running" || reason.starts_with("TrackIR answered error ");
}

std::string_view stepText(PlayStep step) {
  switch (step) {
    case PlayStep::trackIR:
      return "Starting TrackIR 5\u2026";
    case PlayStep::bridge:
      return "Connecting to TrackIR\u2026";
    case PlayStep::opentrack:
      return "Starting opentrack\u2026";
    case PlayStep::allRunning:
      break;
  }
  return "All running: press Start in opentrack";
}

std::string_view stepName(PlayStep step) {
  switch (step) {
    case PlayStep::trackIR:
      return "trackir";
    case PlayStep::bridge:
      return "bridge";
    case PlayStep::opentrack:
      return "opentrack";
    case PlayStep::allRunning:
      break;
  }
  return "done";
}

StartEverything::StartEverything(PlayWorld world) : world_(std::move(world)) {}

StartEverything::~StartEverything() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  std::lock_guard lock(startMutex_);
  if (thread_.joinable()) thread_.join();
}

bool StartEverything::start() {
  std::lock_guard starting(startMutex_);
  {
    std::lock_guard lock(mutex_);
    if (state_.running || ending_) return false;
    state_ = PlayState{true, PlayStep::trackIR, std::nullopt};
  }
  changed_.notify_all();
  // The sequence before has set its state for the last time, so its thread
  // is at its end or about to be.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      state_.running = false;
    }
    changed_.notify_all();
    throw;
  }
  return true;
}

PlayState StartEverything::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

PlayState StartEverything::awaitEnd() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !state_.running; });
  return state_;
}

void StartEverything::run() {
  std::optional<std::string> failure;
  try {
    failure = sequence();
  } catch (const std::exception& error) {
    // A fault of one step (a configuration that can't be read, say) ends
    // the sequence, never the thread's process.
    world_.say(std::string("[FAIL] ") + error.what());
    failure = error.what();
  }
  // Set once, last: from here on another start may begin a new sequence.
  std::lock_guard lock(mutex_);
  state_.failure = std::move(failure);
  state_.running = false;
  changed_.notify_all();
}

std::optional<std::string> StartEverything::sequence() {
  // TrackIR's software first: the bridge registers with it.
  if (world_.trackIRRunning()) {
    world_.say(std::string(kLinePrefix) + "TrackIR 5 is already running");
  } else {
    world_.say(std::string(kLinePrefix) + "starting TrackIR 5");
    LaunchReply reply = world_.launchTrackIR();
    if (!launchCountsAsDone(reply)) return std::move(reply.text);
  }

  enter(PlayStep::bridge);
  if (world_.bridgeRunning()) {
    world_.say(std::string(kLinePrefix) + "the bridge is already running");
  } else {
    world_.say(std::string(kLinePrefix) + "connecting to TrackIR");
    // TrackIR's software takes a while to come up after its process has
    // appeared, and its client library refuses the registration meanwhile.
    // The tries until then are no failure of the player's, so only the
    // last one is told.
    const auto deadline = world_.now() + kStartRetryFor;
    for (;;) {
      std::optional<std::string> refusal = world_.tryStart();
      if (!refusal) break;
      if (!startMayYetGoThrough(*refusal) || world_.now() + kStartRetryEvery > deadline) {
        world_.reportRefusal(*refusal);
        return refusal;
      }
      if (!pause(kStartRetryEvery)) return refusal;
    }
  }

  // Last, so that opentrack's Start finds the poses already on their way.
  enter(PlayStep::opentrack);
  if (world_.opentrackRunning()) {
    world_.say(std::string(kLinePrefix) + "opentrack is already running");
  } else {
    world_.say(std::string(kLinePrefix) + "starting opentrack");
    LaunchReply reply = world_.launchOpentrack();
    if (!launchCountsAsDone(reply)) return std::move(reply.text);
  }

  enter(PlayStep::allRunning);
  world_.say(std::string(kLinePrefix) + "all running: press Start in opentrack");
  return std::nullopt;
}

void StartEverything::enter(PlayStep step) {
  std::lock_guard lock(mutex_);
  state_.step = step;
  changed_.notify_all();
}

bool StartEverything::pause(PlayWorld::Clock::duration period) {
  if (world_.sleep) {
    world_.sleep(period);
    return !ending();
  }
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, period, [this] { return ending_; });
}

bool StartEverything::ending() const {
  std::lock_guard lock(mutex_);
  return ending_;
}

}  // namespace posebridge
