/*
 * Counts the bytes sent but not yet acknowledged and turns the count into a pause that starts at
 * the high mark and ends at the low one. One mutex guards the changing state. The pump sleeps on
 * changed_, which acknowledged and close signal after releasing the mutex.
 */
#include "terminal/flow_control.h"

namespace halvex::terminal {

FlowControl::FlowControl(size_t high_water, size_t low_water, std::chrono::milliseconds patience)
    : high_(high_water), low_(low_water < high_water ? low_water : high_water), patience_(patience) {}

void FlowControl::sent(size_t bytes, Clock::time_point now) {
  std::lock_guard g(mutex_);
  unacked_ += bytes;
  if (!paused_ && !closed_ && unacked_ >= high_) {
    paused_ = true;
    // Patience is counted from the start of the pause, since the last acknowledgement may be long
    // past.
    last_progress_ = now;
  }
}

void FlowControl::acknowledged(size_t bytes, Clock::time_point now) {
  {
    std::lock_guard g(mutex_);
    // Capped because the count is unsigned: acknowledging 300 bytes with 200 outstanding leaves 0.
    unacked_ -= bytes < unacked_ ? bytes : unacked_;
    last_progress_ = now;
    if (!paused_ || unacked_ > low_) return;
    paused_ = false;
  }
  changed_.notify_all();
}

void FlowControl::close() {
  {
    std::lock_guard g(mutex_);
    closed_ = true;
    paused_ = false;
  }
  changed_.notify_all();
}

bool FlowControl::paused_locked(Clock::time_point now) {
  if (paused_ && now - last_progress_ >= patience_) {
    // Nobody is acknowledging (the page closed or reloaded): what was sent is not coming back.
    unacked_ = 0;
    paused_ = false;
  }
  return paused_;
}

bool FlowControl::paused(Clock::time_point now) {
  std::lock_guard g(mutex_);
  return paused_locked(now);
}

size_t FlowControl::unacknowledged() const {
  std::lock_guard g(mutex_);
  return unacked_;
}

void FlowControl::wait_while_paused() {
  std::unique_lock lock(mutex_);
  while (paused_locked(Clock::now())) changed_.wait_until(lock, last_progress_ + patience_);
}

}  // namespace halvex::terminal
