// App-wide events: queued in emission order on the main thread and delivered to each window's
// page once per main-loop turn, in one script evaluation per window.
#include "framework/core/event_sink.h"
#include "framework/core/json_read.h"
#include "framework/core/json_write.h"
#include "framework/gtk/app_core.h"
#include "framework/gtk/plugins.h"
#include "framework/gtk/plugins/plugin_util.h"

namespace halvex::fw {

bool AppCore::window_listens(const std::string& label, const std::string& event) {
  auto* record = find_window(label);
  if (!record) return false;
  auto it = record->listeners.find(event);
  return it != record->listeners.end() && !it->second.empty();
}

namespace {

// Wake events kept for a page that is still loading; a page that never listens for them must not
// make the list grow without end.
constexpr size_t kMaxAwaitingListener = 64;

bool wakes(const WindowConfig& config, const std::string& event) {
  if (!config.load_on_demand) return false;
  for (const auto& name : config.wake_events)
    if (name == event) return true;
  return false;
}

// Standard padded Base64, written in place: output events carry up to 64 KiB.
void append_base64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  const size_t at = out.size();
  out.resize(at + (size + 2) / 3 * 4);
  char* o = out.data() + at;
  size_t i = 0;
  for (; i + 2 < size; i += 3, o += 4) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  if (i < size) {
    uint32_t v = uint32_t{in[i]} << 16;
    if (i + 1 < size) v |= uint32_t{in[i + 1]} << 8;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
}

// The payload as one JSON text: the object with the text field added (for the rare paths that keep
// an event's JSON rather than deliver it now).
std::string with_text_field(const std::string& object_json, const std::pair<std::string, std::string>& text) {
  ordered_json payload = ordered_json::parse(object_json);
  payload[text.first] = text.second;
  return to_json_text(payload);
}

}  // namespace

void AppCore::listener_added(WindowRecord& record, const std::string& event) {
  auto& kept = record.awaiting_listener;
  for (auto it = kept.begin(); it != kept.end();) {
    if (it->first != event) {
      ++it;
      continue;
    }
    // Through the queue, so it goes out with this turn's delivery like any other event.
    post_event_text(record.config.label, it->first, std::move(it->second));
    it = kept.erase(it);
  }
}

void AppCore::queue_event(const std::string& target_label, const std::string& event, const std::string& payload_json,
                          const std::pair<std::string, std::string>* text) {
  uint64_t id = next_event_id++;
  // The text field's bytes in Base64, made once for every window that listens.
  std::string tail;
  for (auto& record : windows) {
    if (!target_label.empty() && record->config.label != target_label) continue;
    auto it = record->listeners.find(event);
    if (it == record->listeners.end() || it->second.empty()) {
      // An on-demand page that is not loaded yet, or still getting ready, keeps its wake events.
      bool getting_ready = !record->page_requested || !record->awaiting_listener.empty();
      if (getting_ready && wakes(record->config, event) && record->awaiting_listener.size() < kMaxAwaitingListener) {
        record->awaiting_listener.emplace_back(event, text ? with_text_field(payload_json, *text) : payload_json);
        load_page(*record);
      }
      continue;
    }
    std::string item = "[" + json(event).dump() + "," + std::to_string(id) + "," + payload_json;
    if (text) {
      if (tail.empty()) {
        tail = "," + json(text->first).dump() + ",\"";
        append_base64(tail, text->second);
        tail += '"';
      }
      item += tail;
    }
    item += ']';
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
    script += "window.__HALVEX_IPC__.__deliver([";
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

void AppCore::post_event(const std::string& label, const std::string& event, const ordered_json& payload) {
  // Serialise on the caller's thread; the main thread only concatenates.
  post_event_text(label, event, to_json_text(payload));
}

void AppCore::post_event_with_text(const std::string& label, const std::string& event, std::string head_json,
                                   std::string key, std::string utf8) {
  std::weak_ptr<AppCore> weak = weak_from_this();
  main_queue->post([weak, label, event, head = std::move(head_json),
                    text = std::pair<std::string, std::string>(std::move(key), std::move(utf8))] {
    if (auto core = weak.lock()) core->queue_event(label, event, head, &text);
  });
}

void AppCore::post_event_text(const std::string& label, const std::string& event, std::string text) {
  std::weak_ptr<AppCore> weak = weak_from_this();
  main_queue->post([weak, label, event, text = std::move(text)] {
    if (auto core = weak.lock()) core->queue_event(label, event, text);
  });
}

// "plugin:event|…": listener registration happens here, on the main thread, before the page's
// listen() promise resolves, so work started after awaiting it cannot lose early events.
class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }
  // Arguments that are not an object (an array, a number) read as missing keys.
  void handle(const AppHandle& app, const std::string& command, InvokeRequest& req) override {
    auto* core = app.core();
    auto* record = core->find_window(req.window_label);
    auto event = plugin_arg<std::string>(req, "event");
    if (!event) return req.responder->reject(event.error());
    if (!is_valid_event_name(*event)) return req.responder->reject("invalid event name: " + *event);
    if (command == "listen") {
      auto id = plugin_arg<uint64_t>(req, "handler");
      if (!id) return req.responder->reject(id.error());
      if (record) {
        record->listeners[*event].insert(*id);
        core->listener_added(*record, *event);
      }
      return req.responder->resolve(*id);
    }
    if (command == "unlisten") {
      auto id = plugin_arg<uint64_t>(req, "eventId");
      if (!id) return req.responder->reject(id.error());
      if (record) {
        auto it = record->listeners.find(*event);
        if (it != record->listeners.end()) {
          it->second.erase(*id);
          if (it->second.empty()) record->listeners.erase(it);
        }
      }
      return req.responder->resolve(nullptr);
    }
    ordered_json payload = plugin_arg_or<json>(req, "payload", json());
    if (command == "emit") {
      auto r = app.emit(*event, std::move(payload));
      return r ? req.responder->resolve(nullptr) : req.responder->reject(r.error());
    }
    if (command == "emit_to") {
      auto target = plugin_arg<std::string>(req, "target");
      if (!target) return req.responder->reject(target.error());
      auto r = app.emit_to(*target, *event, std::move(payload));
      return r ? req.responder->resolve(nullptr) : req.responder->reject(r.error());
    }
    req.responder->reject("Command plugin:event|" + command + " not allowed by ACL");
  }
};

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace halvex::fw
