/*
 * Bytes and size changes are queued under one mutex, and whoever holds the model's lock, feeder or
 * reader, swaps both out together and replays them in order.
 */
#include "terminal/terminal_screen.h"

namespace halvex::terminal {

void TerminalScreen::push(std::string_view bytes) {
  std::unique_lock lock(queue_mutex_);
  // The limit is tested before appending, so one piece may overshoot it. Closing also frees a
  // waiting producer.
  queue_changed_.wait(lock, [&] { return queued_.size() < kMaxQueued || closed_; });
  queued_.append(bytes);
  if (queued_.size() >= kBatch && !wake_) {
    wake_ = true;
    queue_changed_.notify_all();
  }
}

void TerminalScreen::resize(uint16_t rows, uint16_t cols) {
  std::lock_guard lock(queue_mutex_);
  resizes_.push_back({queued_.size(), rows, cols});
  wake_ = true;
  queue_changed_.notify_all();
}

void TerminalScreen::close() {
  std::lock_guard lock(queue_mutex_);
  closed_ = true;
  queue_changed_.notify_all();
}

void TerminalScreen::apply_queued(ScreenModel& model) {
  std::string batch;
  std::vector<Resize> resizes;
  {
    std::lock_guard lock(queue_mutex_);
    if (queued_.empty() && resizes_.empty()) return;
    // Swapping lets the slow parsing run without the queue mutex, so the producer can go on.
    batch.swap(queued_);
    resizes.swap(resizes_);
    queue_changed_.notify_all();
  }
  size_t fed = 0;
  for (const auto& r : resizes) {
    // With 100 bytes queued, a resize, then 50 more, this feeds 100 at the old size and the last
    // 50 at the new.
    model.feed(std::string_view(batch).substr(fed, r.at - fed));
    fed = r.at;
    model.resize(r.rows, r.cols);
  }
  model.feed(std::string_view(batch).substr(fed));
}

void TerminalScreen::run_feeder() {
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [&] { return wake_ || closed_; });
      wake_ = false;
      if (queued_.empty() && resizes_.empty() && closed_) return;
    }
    // The reader is empty because with_model applies the queue before calling it.
    with_model([&](ScreenModel&) {},
               [&] {
                 // A broken model takes no more output; drop it so the pump is never held up.
                 std::lock_guard lock(queue_mutex_);
                 queued_.clear();
                 resizes_.clear();
                 queue_changed_.notify_all();
               });
  }
}

}  // namespace halvex::terminal
