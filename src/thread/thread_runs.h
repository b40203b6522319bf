#pragma once
// The registry of running thread runs by run id. `thread_cancel` and `thread_active` consult it;
// each run registers itself when it starts and removes its own entry when it ends.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/guarded.h"

namespace halvex {

struct ThreadRunEntry {
  std::atomic<bool> cancel{false};
};

class ThreadRuns {
 public:
  // Registers a run; false when the id is already running.
  bool insert(const std::string& run_id, std::shared_ptr<ThreadRunEntry> entry);
  // Removes the entry only if it is still `entry` (a reused id keeps its new run).
  void remove(const std::string& run_id, const ThreadRunEntry* entry);
  // Sets the run's cancel flag; false when no such run is registered.
  bool cancel(const std::string& run_id);
  std::vector<std::string> active() const;

 private:
  mutable Guarded<std::unordered_map<std::string, std::shared_ptr<ThreadRunEntry>>> runs_;
};

}  // namespace halvex
