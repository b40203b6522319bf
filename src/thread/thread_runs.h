#pragma once
// The registry of running thread runs by run id. `thread_cancel` and `thread_active` consult it;
// each run registers itself when it starts and removes its own entry when it ends.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/guarded.h"

namespace halvex::thread {

// At most this many runs, of both engines together, are in flight at once.
inline constexpr size_t kMaxRunningThreads = 8;

struct ThreadRunEntry {
  std::atomic<bool> cancel{false};
};

enum class RegisterOutcome { Registered, AlreadyRunning, AtLimit, Unavailable };

class ThreadRuns {
 public:
  // Checks the id, counts and inserts under one lock, so two runs started at once cannot both pass
  // the limit.
  RegisterOutcome try_register(const std::string& run_id, std::shared_ptr<ThreadRunEntry> entry,
                               size_t limit = kMaxRunningThreads);
  // Removes the entry only if it is still `entry` (a reused id keeps its new run).
  void remove(const std::string& run_id, const ThreadRunEntry* entry);
  // Sets the run's cancel flag; false when no such run is registered.
  bool cancel(const std::string& run_id);
  std::vector<std::string> active() const;

 private:
  mutable Guarded<std::unordered_map<std::string, std::shared_ptr<ThreadRunEntry>>> runs_;
};

}  // namespace halvex::thread
