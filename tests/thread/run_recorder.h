#pragma once
// Collects the "thread://event" payloads of runs, parsed with their key order kept, together with
// the registry's ids at the moment each one was emitted, and lets a test wait for a run's end.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "thread/thread_event.h"

namespace halvex::testing {

using ordered_json = nlohmann::ordered_json;

struct RecordedThreadEvent {
  std::string text;
  ordered_json payload;
  std::vector<std::string> active_when_emitted;
};

class RunRecorder {
 public:
  RunRecorder() : runs_(std::make_shared<thread::ThreadRuns>()), shared_(std::make_shared<Shared>()) {}

  const std::shared_ptr<thread::ThreadRuns>& runs() const { return runs_; }

  // Runs may outlive a test; the recording they write into is shared.
  thread::RunHost host() const {
    return {runs_, [shared = shared_, runs = std::weak_ptr(runs_)](std::string text) {
              RecordedThreadEvent event{text, ordered_json::parse(text), {}};
              if (auto r = runs.lock()) event.active_when_emitted = r->active();
              std::lock_guard lock(shared->mutex);
              shared->events.push_back(std::move(event));
              shared->changed.notify_all();
            }};
  }

  std::vector<RecordedThreadEvent> events_of(const std::string& run_id) const {
    std::lock_guard lock(shared_->mutex);
    std::vector<RecordedThreadEvent> out;
    for (const auto& e : shared_->events)
      if (e.payload["runId"] == run_id) out.push_back(e);
    return out;
  }

  std::vector<ordered_json> lines_of(const std::string& run_id) const {
    std::vector<ordered_json> out;
    for (const auto& e : events_of(run_id))
      if (e.payload["kind"] == "line") out.push_back(e.payload["line"]);
    return out;
  }

  // The run's done event once it arrived.
  std::optional<RecordedThreadEvent> wait_done(const std::string& run_id,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(shared_->mutex);
    std::optional<RecordedThreadEvent> found;
    shared_->changed.wait_for(lock, timeout, [&] {
      for (const auto& e : shared_->events)
        if (e.payload["runId"] == run_id && e.payload["kind"] == "done") {
          found = e;
          return true;
        }
      return false;
    });
    return found;
  }

  // Waits until the run has sent at least `count` line events.
  bool wait_lines(const std::string& run_id, size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, timeout, [&] {
      size_t n = 0;
      for (const auto& e : shared_->events)
        if (e.payload["runId"] == run_id && e.payload["kind"] == "line") ++n;
      return n >= count;
    });
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RecordedThreadEvent> events;
  };
  std::shared_ptr<thread::ThreadRuns> runs_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace halvex::testing
