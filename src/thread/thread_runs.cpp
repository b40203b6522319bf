/*
 * Maps run ids to their entries under one lock, which each method holds from start to end. When
 * the lock reports itself broken, methods change nothing and answer Unavailable, false or an empty
 * list.
 */
#include "thread/thread_runs.h"

#include <algorithm>

namespace halvex::thread {

RegisterOutcome ThreadRuns::try_register(const std::string& run_id, std::shared_ptr<ThreadRunEntry> entry,
                                         size_t limit) {
  auto runs = runs_.lock();
  if (runs.broken()) return RegisterOutcome::Unavailable;
  // Tested before the limit, so a repeated id is reported as running even when the registry is
  // full.
  if (runs->contains(run_id)) return RegisterOutcome::AlreadyRunning;
  if (runs->size() >= limit) return RegisterOutcome::AtLimit;
  runs->emplace(run_id, std::move(entry));
  return RegisterOutcome::Registered;
}

void ThreadRuns::remove(const std::string& run_id, const ThreadRunEntry* entry) {
  auto runs = runs_.lock();
  if (runs.broken()) return;
  auto it = runs->find(run_id);
  // Comparing entries keeps a late call by an ended run from removing a newer run under the same
  // id.
  if (it != runs->end() && it->second.get() == entry) runs->erase(it);
}

bool ThreadRuns::cancel(const std::string& run_id) {
  auto runs = runs_.lock();
  if (runs.broken()) return false;
  auto it = runs->find(run_id);
  if (it == runs->end()) return false;
  // Only raises the flag; the entry stays registered until the run removes it.
  it->second->cancel = true;
  return true;
}

std::vector<std::string> ThreadRuns::active() const {
  auto runs = runs_.lock();
  std::vector<std::string> ids;
  if (runs.broken()) return ids;
  ids.reserve(runs->size());
  for (const auto& [id, entry] : *runs) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace halvex::thread
