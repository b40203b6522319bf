#include "terminal/terminal_screen.h"

namespace halvex::terminal {

void TerminalScreen::push(std::string_view bytes) {
  std::unique_lock lock(queue_mutex_);
  queue_changed_.wait(lock, [&] { return queued_.size() < kMaxQueued || closed_; });
  queued_.append(bytes);
  if (queued_.size() >= kBatch && !wake_) {
    wake_ = true;
    queue_changed_.notify_all();
  }
}

void TerminalScreen::close() {
  std::lock_guard lock(queue_mutex_);
  closed_ = true;
  queue_changed_.notify_all();
}

void TerminalScreen::apply_queued(ScreenModel& model) {
  std::string batch;
  {
    std::lock_guard lock(queue_mutex_);
    if (queued_.empty()) return;
    batch.swap(queued_);
    queue_changed_.notify_all();
  }
  model.feed(batch);
}

void TerminalScreen::run_feeder() {
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [&] { return wake_ || closed_; });
      wake_ = false;
      if (queued_.empty() && closed_) return;
    }
    with_model([&](ScreenModel&) {}, [&] {
      // A broken model takes no more output; drop it so the pump is never held up.
      std::lock_guard lock(queue_mutex_);
      queued_.clear();
      queue_changed_.notify_all();
    });
  }
}

}  // namespace halvex::terminal
