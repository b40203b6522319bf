#pragma once
// A session's screen: the lock-guarded model plus the output waiting to be applied to it.
//
// The output pump only queues what it read and goes on to report it; a feeder thread applies the
// queue to the model on another core in batches of 64 KiB, so parsing the screen never slows the
// output down (and large batches let the model skip lines that only scroll off). Anyone who
// reads the screen first applies what is still queued, under the model's lock, so a reader
// always sees all output that was reported before it asked. The queue is bounded: a pump that
// runs far ahead of the feeder waits.
//
// Size changes are queued in order with the output, so building a grid never runs on the thread
// that asked for it (the main thread): the feeder or the next reader does it. Readers wait for
// the model a bounded time, so a model that is slow for any reason cannot hold up the caller.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/guarded.h"
#include "terminal/screen_model.h"

namespace halvex::terminal {

// How long a reader waits for a screen that another thread is updating.
inline constexpr std::chrono::milliseconds kScreenWait{2000};

class TerminalScreen {
 public:
  static constexpr size_t kMaxQueued = 512 * 1024;
  static constexpr size_t kBatch = 64 * 1024;  // the feeder is woken once this much waits

  // The model starts at one cell; the grid of the given size is built off the caller's thread.
  TerminalScreen(uint16_t rows, uint16_t cols) : model_(1, 1), resizes_{{0, rows, cols}} {}

  // Producer side: queues output for the model. Never takes the model's lock.
  void push(std::string_view bytes);
  // Queues a size change after the output queued so far. Never takes the model's lock.
  void resize(uint16_t rows, uint16_t cols);
  // No more output will come; the feeder ends once the queue is applied.
  void close();

  // The feeder thread's body: applies queued output until close() and an empty queue.
  void run_feeder();

  // Locks the model, applies everything queued so far, and calls `read(model)`; a model whose
  // lock was broken is not used: `broken()` is called instead.
  template <class Read, class Broken>
  auto with_model(Read&& read, Broken&& broken) {
    auto model = model_.lock();
    if (model.broken()) return broken();
    apply_queued(*model);
    return read(*model);
  }
  // The same, waiting at most `timeout` for the lock; `unavailable()` when that passes.
  template <class Read, class Unavailable>
  auto with_model_within(std::chrono::milliseconds timeout, Read&& read, Unavailable&& unavailable) {
    auto model = model_.try_lock_for(timeout);
    if (!model || model->broken()) return unavailable();
    apply_queued(**model);
    return read(**model);
  }

  // For tests: marks the model's lock broken, as a failure inside it would.
  void mark_broken() { model_.lock().mark_broken(); }

 private:
  // Moves the queue into the model. The caller holds the model's lock, so whatever the feeder
  // took out before is already applied: order is kept.
  void apply_queued(ScreenModel& model);

  Guarded<ScreenModel> model_;
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::string queued_;
  struct Resize {
    size_t at;  // applied after this many bytes of `queued_`
    uint16_t rows, cols;
  };
  std::vector<Resize> resizes_;
  bool wake_ = false;
  bool closed_ = false;
};

}  // namespace halvex::terminal
