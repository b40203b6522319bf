/*
 * Routes events to the delivery functions given at construction and hands out the application's
 * shared services. The emit methods check the event name before anything is delivered. Those
 * taking text prefer their own delivery function and otherwise build a JSON value for the general
 * one. Const methods can still register states, because these live in the block that all copies of
 * a context point to; its mutex guards the state map alone.
 */
#include "framework/core/app_context.h"

#include "framework/core/app_paths.h"
#include "framework/core/event_sink.h"
#include "framework/core/main_queue.h"
#include "framework/core/runtime.h"

namespace halvex {

AppContext::AppContext(Parts parts) : shared_(std::make_shared<Shared>()) { shared_->parts = std::move(parts); }

Result<void> AppContext::emit(const std::string& event, ordered_json payload) const {
  return emit_to("", event, std::move(payload));
}

Result<void> AppContext::emit_to(const std::string& label, const std::string& event, ordered_json payload) const {
  if (!is_valid_event_name(event)) return fail("invalid event name: " + event);
  // Success tells only that the name was valid: with no delivery function the payload is dropped.
  if (shared_->parts.deliver) shared_->parts.deliver(label, event, std::move(payload));
  return {};
}

Result<void> AppContext::emit_json_text(const std::string& event, std::string payload_json) const {
  if (!is_valid_event_name(event)) return fail("invalid event name: " + event);
  // Only the fallback parses the text here, and parse() throws on malformed JSON instead of
  // returning a failure.
  if (shared_->parts.deliver_text)
    shared_->parts.deliver_text("", event, std::move(payload_json));
  else if (shared_->parts.deliver)
    shared_->parts.deliver("", event, ordered_json::parse(payload_json));
  return {};
}

Result<void> AppContext::emit_with_text(const std::string& event, std::string head_json, std::string key,
                                        std::string utf8) const {
  if (!is_valid_event_name(event)) return fail("invalid event name: " + event);
  if (shared_->parts.deliver_bytes) {
    shared_->parts.deliver_bytes("", event, std::move(head_json), std::move(key), std::move(utf8));
  } else if (shared_->parts.deliver) {
    ordered_json payload = ordered_json::parse(head_json);
    // A new key goes to the end of an ordered_json, which keeps the promised field order.
    payload[key] = std::move(utf8);
    shared_->parts.deliver("", event, std::move(payload));
  }
  return {};
}

std::shared_ptr<void> AppContext::state_by_type(std::type_index type) const {
  std::lock_guard g(shared_->states_mutex);
  auto it = shared_->states.find(type);
  // The returned pointer shares ownership, so the state stays alive after the lock is released.
  return it == shared_->states.end() ? nullptr : it->second;
}

bool AppContext::manage_by_type(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard g(shared_->states_mutex);
  // emplace() leaves an existing entry untouched and reports false, which makes the first
  // registration win.
  return shared_->states.emplace(type, std::move(value)).second;
}

// Parts must supply the queue and the runtime: unlike the delivery functions, they are used
// without a test.
void AppContext::run_on_main(std::function<void()> task) const { shared_->parts.main_queue->post(std::move(task)); }
Runtime& AppContext::runtime() const { return *shared_->parts.runtime; }
const std::string& AppContext::identifier() const { return shared_->parts.identifier; }

// The halvex:: prefix is needed because the member functions hide the free functions of the same
// name.
std::filesystem::path AppContext::app_config_dir() const { return *halvex::app_config_dir(identifier()); }
std::filesystem::path AppContext::app_data_dir() const { return *halvex::app_data_dir(identifier()); }
std::optional<std::filesystem::path> AppContext::pictures_dir() const { return halvex::pictures_dir(); }
std::filesystem::path AppContext::resource_dir() const { return halvex::resource_dir(); }

}  // namespace halvex
