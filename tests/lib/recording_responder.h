#pragma once
// Records a command's answer so wrappers can be tested without a window.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/gtk/app.h"
#include "framework/gtk/app_core.h"

namespace halvex::testing {

class RecordingResponder : public fw::Responder {
 public:
  void resolve(nlohmann::json value) override { settle(std::move(value), std::nullopt); }
  void reject(std::string error) override { settle(std::nullopt, std::move(error)); }
  void resolve_bytes(std::vector<uint8_t> bytes) override { settle(nlohmann::json(bytes), std::nullopt); }
  bool settled() const override { return count_ > 0; }

  // Waits for the answer (async commands settle from another thread).
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return count_ > 0; });
  }
  std::optional<nlohmann::json> value;
  std::optional<std::string> error;
  int count() const { return count_; }

 private:
  void settle(std::optional<nlohmann::json> v, std::optional<std::string> e) {
    std::lock_guard g(mutex_);
    if (count_++ == 0) {
      value = std::move(v);
      error = std::move(e);
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<int> count_{0};
};

// An application handle with no windows: enough for state lookup, the runtime and folders.
inline fw::AppHandle headless_app() {
  auto core = std::make_shared<fw::AppCore>();
  core->config.identifier = "com.halvex.desktop.test";
  core->main_queue = std::make_unique<MainQueue>([] {});
  core->runtime = std::make_unique<Runtime>(2);
  return fw::AppHandle(core);
}

struct Call {
  std::shared_ptr<RecordingResponder> responder = std::make_shared<RecordingResponder>();
  fw::InvokeRequest request;
  Call(std::string command, nlohmann::json args, bool bytes = false) {
    request.window_label = "main";
    request.command = std::move(command);
    request.args = std::move(args);
    request.bytes_payload = bytes;
    request.responder = responder;
  }
};

}  // namespace halvex::testing
