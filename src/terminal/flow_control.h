#pragma once
// Output flow control between a session's pump and the page. The page acknowledges output as it
// arrives while its terminal widget has little left to parse, and otherwise once the widget has
// taken it, so what the page holds stays bounded; while more than the high-water mark is
// unacknowledged the pump stops reading the PTY (the kernel's buffer then slows the program down),
// and it reads again once the page has caught up below the low-water mark. A page that stops
// acknowledging (closed or reloaded) cannot hold a session forever: after a quiet spell the debt is
// forgotten. Output is counted in bytes of its UTF-8 text on both sides: the page receives and
// acknowledges the bytes themselves.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace halvex::terminal {

inline constexpr size_t kFlowHighWater = 512 * 1024;
inline constexpr size_t kFlowLowWater = 128 * 1024;
inline constexpr std::chrono::milliseconds kAckPatience{2000};

class FlowControl {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FlowControl(size_t high_water = kFlowHighWater, size_t low_water = kFlowLowWater,
                       std::chrono::milliseconds patience = kAckPatience);

  // Output handed to the page (bytes).
  void sent(size_t bytes, Clock::time_point now = Clock::now());
  // Output the page acknowledged. More than was sent counts as everything.
  void acknowledged(size_t bytes, Clock::time_point now = Clock::now());
  // The session is ending: the pump drains whatever is left without waiting for the page.
  void close();

  // Whether the pump must hold off reading at `now`; a pause that saw no acknowledgement for the
  // patience time ends here, forgetting the debt.
  bool paused(Clock::time_point now = Clock::now());
  size_t unacknowledged() const;

  // Blocks the pump while paused: until the page catches up, the session closes or the patience
  // runs out.
  void wait_while_paused();

 private:
  bool paused_locked(Clock::time_point now);

  const size_t high_;
  const size_t low_;
  const std::chrono::milliseconds patience_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t unacked_ = 0;
  bool paused_ = false;
  bool closed_ = false;
  Clock::time_point last_progress_{};
};

}  // namespace halvex::terminal
