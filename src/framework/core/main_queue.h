#pragma once
// One FIFO of work for the main (UI) thread. Any thread may post; whatever is posted first runs
// first, so an event emitted before another is delivered before it, across threads. The owner
// supplies `wake`, which must arrange for `drain()` to run on the main thread soon (the GTK layer
// uses an idle source); `wake` is called only when the queue goes from empty to non-empty.
#include <functional>
#include <mutex>
#include <vector>

namespace halvex {

class MainQueue {
 public:
  using Task = std::function<void()>;
  explicit MainQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void post(Task task);
  // Runs what was queued when it was called, then the after-drain hooks once, so producers can
  // batch work per main-loop turn. Tasks posted meanwhile wait for the next turn (wake is called
  // again), so a busy producer cannot keep the main loop from drawing and reading input, nor grow
  // one turn's batch without bound. Answers whether anything is queued for that next turn.
  bool drain();
  void on_after_drain(Task hook) { after_drain_.push_back(std::move(hook)); }

 private:
  std::mutex mutex_;
  std::vector<Task> queue_;
  bool scheduled_ = false;
  std::function<void()> wake_;
  std::vector<Task> after_drain_;
};

}  // namespace halvex
