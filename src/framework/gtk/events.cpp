// App-wide events: queued in emission order on the main thread and delivered to each window's
// page once per main-loop turn, in one script evaluation per window.
#include "framework/core/event_sink.h"
#include "framework/core/json_read.h"
#include "framework/core/json_write.h"
#include "framework/gtk/app_core.h"
#include "framework/gtk/plugins.h"

namespace halvex::fw {

bool AppCore::window_listens(const std::string& label, const std::string& event) {
  auto* record = find_window(label);
  if (!record) return false;
  auto it = record->listeners.find(event);
  return it != record->listeners.end() && !it->second.empty();
}

void AppCore::queue_event(const std::string& target_label, const std::string& event, const std::string& payload_json) {
  uint64_t id = next_event_id++;
  for (auto& record : windows) {
    if (!target_label.empty() && record->config.label != target_label) continue;
    auto it = record->listeners.find(event);
    if (it == record->listeners.end() || it->second.empty()) continue;
    std::string item = "[" + json(event).dump() + "," + std::to_string(id) + "," + payload_json + "]";
    record->pending.push_back(std::move(item));
  }
}

void AppCore::flush_events() {
  for (auto& record : windows) {
    if (record->pending.empty() || !record->view) continue;
    size_t total = 64;
    for (const auto& item : record->pending) total += item.size() + 1;
    std::string script;
    script.reserve(total);
    script += "window.__HALVEX_IPC__&&window.__HALVEX_IPC__.__deliver([";
    for (size_t i = 0; i < record->pending.size(); ++i) {
      if (i) script += ',';
      script += record->pending[i];
    }
    script += "]);";
    record->pending.clear();
    webkit_web_view_evaluate_javascript(record->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

namespace {

void post_event(AppCore* core, const std::string& label, const std::string& event, std::string text) {
  std::weak_ptr<AppCore> weak = core->weak_from_this();
  core->main_queue->post([weak, label, event, text = std::move(text)] {
    if (auto core = weak.lock()) core->queue_event(label, event, text);
  });
}

}  // namespace

Result<void> AppHandle::emit(const std::string& event, json payload) const {
  return emit_to("", event, std::move(payload));
}

Result<void> AppHandle::emit_to(const std::string& label, const std::string& event, json payload) const {
  if (!is_valid_event_name(event)) return fail("invalid event name: " + event);
  // Serialise on the caller's thread; the main thread only concatenates.
  post_event(core_.get(), label, event, to_json_text(payload));
  return {};
}

Result<void> AppHandle::emit_json_text(const std::string& event, std::string payload_json) const {
  if (!is_valid_event_name(event)) return fail("invalid event name: " + event);
  post_event(core_.get(), "", event, std::move(payload_json));
  return {};
}

// "plugin:event|…": listener registration happens here, on the main thread, before the page's
// listen() promise resolves, so work started after awaiting it cannot lose early events.
class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }
  void handle(const AppHandle& app, const std::string& command, InvokeRequest& req) override {
    auto* core = app.core();
    auto* record = core->find_window(req.window_label);
    auto event = json_read<std::string>(req.args.value("event", json()));
    if (!event) return req.responder->reject("invalid args `event` for command `" + command + "`: " + event.error());
    if (!is_valid_event_name(*event)) return req.responder->reject("invalid event name: " + *event);
    if (command == "listen") {
      auto id = json_read<uint64_t>(req.args.value("handler", json()));
      if (!id) return req.responder->reject("invalid args `handler` for command `listen`: " + id.error());
      if (record) record->listeners[*event].insert(*id);
      return req.responder->resolve(*id);
    }
    if (command == "unlisten") {
      auto id = json_read<uint64_t>(req.args.value("eventId", json()));
      if (!id) return req.responder->reject("invalid args `eventId` for command `unlisten`: " + id.error());
      if (record) {
        auto it = record->listeners.find(*event);
        if (it != record->listeners.end()) {
          it->second.erase(*id);
          if (it->second.empty()) record->listeners.erase(it);
        }
      }
      return req.responder->resolve(nullptr);
    }
    json payload = req.args.value("payload", json());
    if (command == "emit") {
      auto r = app.emit(*event, std::move(payload));
      return r ? req.responder->resolve(nullptr) : req.responder->reject(r.error());
    }
    if (command == "emit_to") {
      auto target = json_read<std::string>(req.args.value("target", json()));
      if (!target) return req.responder->reject("invalid args `target` for command `emit_to`: " + target.error());
      auto r = app.emit_to(*target, *event, std::move(payload));
      return r ? req.responder->resolve(nullptr) : req.responder->reject(r.error());
    }
    req.responder->reject("Command plugin:event|" + command + " not allowed by ACL");
  }
};

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace halvex::fw
