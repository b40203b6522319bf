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

bool MainQueue::drain() {
  std::vector<Task> batch;
  {
    std::lock_guard g(mutex_);
    batch.swap(queue_);
  }
  for (auto& task : batch) task();
  for (auto& hook : after_drain_) hook();
  bool more = false;
  {
    std::lock_guard g(mutex_);
    more = !queue_.empty();
    scheduled_ = more;
  }
  if (more) wake_();
  return more;
}

}  // namespace halvex
