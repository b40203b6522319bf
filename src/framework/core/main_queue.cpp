#include "framework/core/main_queue.h"

namespace halvex {

void MainQueue::post(Task task) {
  bool wake = false;
  {
    std::lock_guard g(mutex_);
    queue_.push_back(std::move(task));
    if (!scheduled_) {
      scheduled_ = true;
      wake = true;
    }
  }
  if (wake) wake_();
}

void MainQueue::drain() {
  std::vector<Task> batch;
  for (;;) {
    {
      std::lock_guard g(mutex_);
      if (queue_.empty()) {
        scheduled_ = false;
        break;
      }
      batch.swap(queue_);
    }
    for (auto& task : batch) task();
    batch.clear();
  }
  for (auto& hook : after_drain_) hook();
}

}  // namespace halvex
