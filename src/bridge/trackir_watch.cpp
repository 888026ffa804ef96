#include "bridge/trackir_watch.h"

#include <algorithm>

#include "config/trackir_folder.h"
#include "platform/process.h"

namespace posebridge {

void TrackIRWatch::observe(std::vector<long> processIds) {
  std::sort(processIds.begin(), processIds.end());
  const bool first = !observed_;
  observed_ = true;
  if (!first && processIds == last_) return;
  Word word = word_.load(std::memory_order_relaxed);
  // The first reading only says whether TrackIR is there: the run has just
  // registered with that process.
  if (!first) word += 2;
  word = (word & ~Word{1}) | (processIds.empty() ? 1 : 0);
  last_ = std::move(processIds);
  word_.store(word, std::memory_order_relaxed);
}

std::vector<long> trackIRProcessIds(std::string_view list) {
  std::vector<long> ids;
  for (std::size_t at = list.find(kTrackIRExecutable); at != std::string_view::npos;
       at = list.find(kTrackIRExecutable, at)) {
    at += kTrackIRExecutable.size();
    const std::size_t lineEnd = std::min(list.find('\n', at), list.size());
    // Process ids are small; a longer number is cut rather than overflow
    // (a long is 32 bits on Windows).
    constexpr long kLargest = 100'000'000;
    long id = 0;
    for (std::size_t digit = list.find_first_of("0123456789", at);
         digit < lineEnd && list[digit] >= '0' && list[digit] <= '9' && id < kLargest; ++digit)
      id = id * 10 + (list[digit] - '0');
    ids.push_back(id);
    at = lineEnd;
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

void watchTrackIR(TrackIRWatch& watch, const StopSignal& stop, const RunHealth& health) {
  auto look = [&] {
    platform::CapturedRun list = platform::listProcesses();
    if (!list.error) watch.observe(trackIRProcessIds(list.output));
  };
  // The TrackIR that the start registered with, to tell another one from.
  look();
  while (!stop.waitFor(TrackIRWatch::kPeriod)) {
    if (health.read().trackir != TrackIRState::fresh) look();
  }
}

}  // namespace posebridge
