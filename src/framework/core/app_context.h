#pragma once
// What commands and long-running work may use of the running application: managed state by type,
// app-wide events, the main-thread queue, the async runtime and the per-user folders. It holds no
// window and no GTK type, so everything written against it runs headless (tests build one with a
// recording emitter).
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"

namespace halvex {

class Runtime;
class MainQueue;

// Answers and events keep the key order their records give them.
using ordered_json = nlohmann::ordered_json;

// Settles one invoke exactly once, from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(ordered_json value) = 0;
  virtual void reject(std::string error) = 0;
  virtual void resolve_bytes(std::vector<uint8_t> bytes) = 0;
  virtual bool settled() const = 0;
};

struct InvokeRequest {
  std::string window_label;
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  bool bytes_payload = false;  // the page sent raw bytes instead of a JSON object
  std::shared_ptr<Responder> responder;
};

// Delivers an event to the page (every window when `label` is empty). Callable from any thread.
using EventDelivery = std::function<void(const std::string& label, const std::string& event, ordered_json payload)>;
// The same for a payload that is JSON text already.
using EventTextDelivery =
    std::function<void(const std::string& label, const std::string& event, std::string payload_json)>;
// The same for a payload made of a JSON object and one more text field given as UTF-8 bytes.
using EventBytesDelivery = std::function<void(const std::string& label, const std::string& event, std::string head_json,
                                              std::string key, std::string utf8)>;

class AppContext {
 public:
  struct Parts {
    std::string identifier;  // names the per-user folders
    EventDelivery deliver;
    // Optional: without it a text payload is parsed and goes through `deliver`.
    EventTextDelivery deliver_text;
    // Optional: without it the text field is added to the object and it goes through `deliver`.
    EventBytesDelivery deliver_bytes;
    std::shared_ptr<MainQueue> main_queue;
    std::shared_ptr<Runtime> runtime;
  };
  explicit AppContext(Parts parts);

  // Sends an app-wide event to every window's listeners; an invalid name is an error to the caller.
  Result<void> emit(const std::string& event, ordered_json payload) const;
  // Sends an event to one window only.
  Result<void> emit_to(const std::string& label, const std::string& event, ordered_json payload) const;
  // Sends an app-wide event whose payload is JSON text already: a record written by its own fast
  // writer, or JSON received from a child program and forwarded unchanged. The text must be one
  // valid JSON value.
  Result<void> emit_json_text(const std::string& event, std::string payload_json) const;
  // Sends an app-wide event whose payload is the JSON object `head_json` followed by the field
  // `key` holding `utf8` (valid UTF-8) as text. The bytes reach the page as they are, so a large
  // text costs no escaping here; listeners see the same payload as for any other event.
  Result<void> emit_with_text(const std::string& event, std::string head_json, std::string key, std::string utf8) const;

  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_by_type(typeid(T)));
  }
  // Registers a managed state; the first registration of a type wins. Returns false if one existed.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_by_type(typeid(T), std::move(value));
  }

  // Runs a task on the main thread, after everything posted before it.
  void run_on_main(std::function<void()> task) const;
  Runtime& runtime() const;
  const std::string& identifier() const;

  std::filesystem::path app_config_dir() const;
  std::filesystem::path app_data_dir() const;
  std::optional<std::filesystem::path> pictures_dir() const;
  std::filesystem::path resource_dir() const;

 private:
  std::shared_ptr<void> state_by_type(std::type_index type) const;
  bool manage_by_type(std::type_index type, std::shared_ptr<void> value) const;

  struct Shared {
    Parts parts;
    std::mutex states_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  };
  std::shared_ptr<Shared> shared_;  // copies of a context share one application
};

}  // namespace halvex
