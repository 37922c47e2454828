// The headless host's message loop wait and process start.
#include "headless_host.h"

#include <algorithm>
#include <thread>

#include "process_start.h"

namespace tessarin {

namespace {
// The wait sleeps in slices this long so that a stop request ends it promptly.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
}  // namespace

void HeadlessMessageLoop::Wait(std::chrono::milliseconds time, const std::function<bool()>& stop) {
  // A monotonic clock: the wait neither wraps nor jumps with the wall clock.
  const auto end = std::chrono::steady_clock::now() + time;
  for (;;) {
    if (stop && stop()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kWaitSlice));
  }
}

bool SpawningProcessStarter::Start(std::string_view command, bool through_shell) {
  return StartProcess(command, through_shell);
}

}  // namespace tessarin
