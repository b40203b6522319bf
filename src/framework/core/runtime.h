#pragma once
// The async runtime that commands and long work run on: a fixed worker pool for short tasks and
// a growing blocking pool for tasks that wait on processes, pipes or the network.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace halvex {

class Runtime {
 public:
  using Task = std::function<void()>;
  explicit Runtime(size_t workers = 0, size_t max_blocking = 512);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(Task task);
  void spawn_blocking(Task task);
  // Stops accepting work, finishes queued tasks and joins the workers.
  void shutdown();

 private:
  struct Pool {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> queue;
    size_t idle = 0;
    size_t threads = 0;
    bool stopping = false;
  };
  static void worker_loop(Pool& pool, bool exit_when_idle);

  Pool workers_;
  // Shared with its detached threads, which may outlive the runtime by their idle wait.
  std::shared_ptr<Pool> blocking_ = std::make_shared<Pool>();
  size_t max_blocking_;
  std::vector<std::thread> worker_threads_;
};

}  // namespace halvex
