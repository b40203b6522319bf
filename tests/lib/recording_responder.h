#pragma once
// Records a command's answer so wrappers can be tested without a window.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <thread>

#include "framework/core/app_context.h"
#include "framework/core/json_read.h"
#include "framework/core/main_queue.h"
#include "framework/core/runtime.h"
#include "support/event_recorder.h"

namespace halvex::testing {

class RecordingResponder : public Responder {
 public:
  void resolve(ordered_json value) override { settle(std::move(value), std::nullopt); }
  void reject(std::string error) override { settle(std::nullopt, std::move(error)); }
  void resolve_bytes(std::vector<uint8_t> bytes) override { settle(ordered_json(bytes), std::nullopt); }
  bool settled() const override { return count_ > 0; }

  // Waits for the answer (async commands settle from another thread).
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return count_ > 0; });
  }
  std::optional<ordered_json> value;
  std::optional<std::string> error;
  std::thread::id settled_on;  // the thread that settled first
  int count() const { return count_; }

 private:
  void settle(std::optional<ordered_json> v, std::optional<std::string> e) {
    std::lock_guard g(mutex_);
    if (count_++ == 0) {
      value = std::move(v);
      error = std::move(e);
      settled_on = std::this_thread::get_id();
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<int> count_{0};
};

// An application context with no window: state lookup, the runtime, folders, and events that
// land in `events` when given.
inline AppContext headless_app(EventRecorder* events = nullptr) {
  return AppContext({.identifier = "com.halvex.desktop.test",
                     .deliver =
                         [emit = events ? events->emitter() : EmitFn()](const std::string&, const std::string& event,
                                                                        ordered_json payload) {
                           if (emit) emit(event, std::move(payload));
                         },
                     .main_queue = std::make_shared<MainQueue>([] {}),
                     .runtime = std::make_shared<Runtime>(2)});
}

struct Call {
  std::shared_ptr<RecordingResponder> responder = std::make_shared<RecordingResponder>();
  InvokeRequest request;
  Call(std::string command, nlohmann::json args, bool bytes = false) {
    request.window_label = "main";
    request.command = std::move(command);
    request.args = std::move(args);
    request.bytes_payload = bytes;
    request.responder = responder;
  }
};

}  // namespace halvex::testing
