#pragma once
// Records the events a core emits, in order, from any thread, and lets a test wait for them.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/event_sink.h"

namespace halvex::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
  std::chrono::steady_clock::time_point at;
};

// Threads that report (pumps, watchers, the busy monitor) may outlive a test; the recording
// they write into is shared, so a late event lands in it harmlessly.
class EventRecorder {
 public:
  EmitFn emitter() {
    return [shared = shared_](const std::string& name, nlohmann::ordered_json payload) {
      std::lock_guard lock(shared->mutex);
      shared->events.push_back({name, std::move(payload), std::chrono::steady_clock::now()});
      shared->changed.notify_all();
    };
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->events;
  }

  // Waits until `done(events)` holds; false on time-out.
  bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, timeout, [&] { return done(shared_->events); });
  }

  // The "terminal://exit" payload of `id`, once it arrived.
  std::optional<nlohmann::ordered_json> wait_for_exit(
      const std::string& id, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::optional<nlohmann::ordered_json> found;
    wait_until(
        [&](const auto& events) {
          for (const auto& e : events)
            if (e.name == "terminal://exit" && e.payload.value("id", "") == id) {
              found = e.payload;
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }

  // All "terminal://output" data of `id` so far, joined.
  std::string output_of(const std::string& id) const {
    std::lock_guard lock(shared_->mutex);
    std::string out;
    for (const auto& e : shared_->events)
      if (e.name == "terminal://output" && e.payload.value("id", "") == id) out += e.payload.value("data", "");
    return out;
  }

  bool wait_for_output(const std::string& id, const std::string& needle,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return wait_until(
        [&](const auto& events) {
          std::string out;
          for (const auto& e : events)
            if (e.name == "terminal://output" && e.payload.value("id", "") == id) out += e.payload.value("data", "");
          return out.find(needle) != std::string::npos;
        },
        timeout);
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RecordedEvent> events;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace halvex::testing
