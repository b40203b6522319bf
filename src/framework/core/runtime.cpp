#include "framework/core/runtime.h"

#include <chrono>

namespace halvex {

Runtime::Runtime(size_t workers, size_t max_blocking) : max_blocking_(max_blocking) {
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  workers_.threads = workers;
  for (size_t i = 0; i < workers; ++i) worker_threads_.emplace_back([this] { worker_loop(workers_, false); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(Task task) {
  {
    std::lock_guard g(workers_.mutex);
    if (workers_.stopping) return;
    workers_.queue.push_back(std::move(task));
  }
  workers_.cv.notify_one();
}

void Runtime::spawn_blocking(Task task) {
  bool grow = false;
  {
    std::lock_guard g(blocking_->mutex);
    if (blocking_->stopping) return;
    blocking_->queue.push_back(std::move(task));
    if (blocking_->idle < blocking_->queue.size() && blocking_->threads < max_blocking_) {
      ++blocking_->threads;
      grow = true;
    }
  }
  if (grow) {
    // Blocking threads are detached and leave after a while without work.
    std::thread([pool = blocking_] { worker_loop(*pool, true); }).detach();
  } else {
    blocking_->cv.notify_one();
  }
}

void Runtime::worker_loop(Pool& pool, bool exit_when_idle) {
  std::unique_lock lock(pool.mutex);
  for (;;) {
    if (pool.queue.empty()) {
      if (pool.stopping) break;
      ++pool.idle;
      bool woke = true;
      if (exit_when_idle)
        woke = pool.cv.wait_for(lock, std::chrono::seconds(10), [&] { return !pool.queue.empty() || pool.stopping; });
      else
        pool.cv.wait(lock, [&] { return !pool.queue.empty() || pool.stopping; });
      --pool.idle;
      if (!woke) break;
      continue;
    }
    Task task = std::move(pool.queue.front());
    pool.queue.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
  --pool.threads;
  pool.cv.notify_all();
}

void Runtime::shutdown() {
  {
    std::lock_guard g(workers_.mutex);
    if (workers_.stopping) return;
    workers_.stopping = true;
  }
  workers_.cv.notify_all();
  for (auto& t : worker_threads_)
    if (t.joinable()) t.join();
  {
    std::lock_guard g(blocking_->mutex);
    blocking_->stopping = true;
  }
  blocking_->cv.notify_all();
  // Blocking tasks may wait on children or sockets for long; they are not joined.
}

}  // namespace halvex
