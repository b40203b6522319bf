#include "thread/thread_runs.h"

#include <algorithm>

namespace halvex {

bool ThreadRuns::insert(const std::string& run_id, std::shared_ptr<ThreadRunEntry> entry) {
  auto runs = runs_.lock();
  return runs->emplace(run_id, std::move(entry)).second;
}

void ThreadRuns::remove(const std::string& run_id, const ThreadRunEntry* entry) {
  auto runs = runs_.lock();
  auto it = runs->find(run_id);
  if (it != runs->end() && it->second.get() == entry) runs->erase(it);
}

bool ThreadRuns::cancel(const std::string& run_id) {
  auto runs = runs_.lock();
  auto it = runs->find(run_id);
  if (it == runs->end()) return false;
  it->second->cancel = true;
  return true;
}

std::vector<std::string> ThreadRuns::active() const {
  auto runs = runs_.lock();
  std::vector<std::string> ids;
  ids.reserve(runs->size());
  for (const auto& [id, entry] : *runs) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace halvex
