// The page bootstrap (window.__HALVEX_IPC__) and the native end of the IPC channel.
#include <jsc/jsc.h>

#include <algorithm>
#include <atomic>

#include "framework/core/gobject_ptr.h"
#include "framework/core/guard_call.h"
#include "framework/core/json_read.h"
#include "framework/core/json_write.h"
#include "framework/core/log.h"
#include "framework/core/random.h"
#include "framework/core/text.h"
#include "framework/gtk/app_core.h"

namespace halvex::fw {
namespace {

// Injected into the top frame of every window before any page script. It does nothing outside
// the application's own origin, and it keeps the invoke key in its closure: the native side drops
// any message without it, so frames and foreign pages never reach a command.
constexpr const char* kBootstrap = R"JS((function () {
  "use strict";
  if (window !== window.top) return;
  if (!@ORIGINS@.includes(window.location.origin)) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.halvexIpc;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var KEY = @KEY@;
  var listeners = new Map();
  var nextListener = 1;

  function toBase64(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  function decode(text) {
    var envelope = JSON.parse(text);
    if (!envelope.ok) throw envelope.error;
    if (typeof envelope.bytes === "string") {
      var bin = atob(envelope.bytes);
      var out = new Uint8Array(bin.length);
      for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
      return out;
    }
    return envelope.value === undefined ? null : envelope.value;
  }
  // The arguments travel as JSON text: the native end checks its size and nesting before it
  // parses anything, and a value that cannot be written as JSON fails here, in the page.
  function invoke(cmd, args) {
    try {
      var message = { key: KEY, cmd: String(cmd), args: "{}", bytes: false };
      if (args instanceof ArrayBuffer) args = new Uint8Array(args);
      if (args instanceof Uint8Array) {
        message.bytes = true;
        message.raw = toBase64(args);
      } else if (args !== undefined && args !== null) {
        var text = JSON.stringify(args);
        if (typeof text === "string") message.args = text;
      }
      return post(message).then(decode, function (e) { throw String(e && e.message ? e.message : e); });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
  }
  function forget(event, id) {
    var set = listeners.get(event);
    if (!set) return false;
    var had = set.delete(id);
    if (set.size === 0) listeners.delete(event);
    return had;
  }
  // A batch listener gets every event of a run of same-named events in one call, so a flood of
  // small events (the lines of a thread run) costs the page one update per delivery, not one each.
  function subscribe(event, handler, batch) {
    var id = nextListener++;
    var set = listeners.get(event);
    if (!set) { set = new Map(); listeners.set(event, set); }
    set.set(id, { fn: handler, batch: batch });
    return invoke("plugin:event|listen", { event: event, handler: id }).then(function () {
      return function () {
        if (forget(event, id)) invoke("plugin:event|unlisten", { event: event, eventId: id }).catch(function () {});
      };
    }, function (e) { forget(event, id); throw e; });
  }
  function listen(event, handler) { return subscribe(event, handler, false); }
  function listenBatch(event, handler) { return subscribe(event, handler, true); }
  function call(fn, arg) {
    try { fn(arg); } catch (e) { console.error(e); }
  }
  function fromBase64(text) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    var bin = atob(text);
    var out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  var utf8 = new TextDecoder();
  // An item of [name, id, object, key, Base64]: the object gets the field `key`, the bytes' UTF-8
  // text, made only when a listener reads it; the bytes themselves go along as `bytes`.
  function withText(payload, key, bytes) {
    Object.defineProperty(payload, key, {
      enumerable: true,
      configurable: true,
      get: function () {
        var text = utf8.decode(bytes);
        Object.defineProperty(payload, key, { value: text, enumerable: true, configurable: true, writable: true });
        return text;
      },
    });
    return payload;
  }
  // The event a listener sees for one item of a delivery; byte output is decoded once per item.
  function eventOf(item) {
    var event = { event: item[0], id: item[1], payload: item[2] };
    if (item.length > 4) {
      event.bytes = fromBase64(item[4]);
      withText(item[2], item[3], event.bytes);
    }
    return event;
  }
  function deliver(batch) {
    for (var i = 0; i < batch.length;) {
      var name = batch[i][0];
      var end = i + 1;
      while (end < batch.length && batch[end][0] === name) end++;
      var set = listeners.get(name);
      var entries = set ? Array.from(set.values()) : [];
      if (entries.length === 0) {
        i = end;
        continue;
      }
      var events = [];
      for (var j = i; j < end; j++) events.push(eventOf(batch[j]));
      var batched = entries.filter(function (l) { return l.batch; });
      if (batched.length < entries.length) {
        for (var e = 0; e < events.length; e++) {
          var now = Array.from((listeners.get(name) || new Map()).values());
          for (var k = 0; k < now.length; k++) {
            if (!now[k].batch) call(now[k].fn, Object.assign({}, events[e]));
          }
        }
      }
      for (var n = 0; n < batched.length; n++) call(batched[n].fn, events);
      i = end;
    }
  }
  Object.defineProperty(window, "__HALVEX_IPC__", {
    value: Object.freeze({ invoke: invoke, listen: listen, listenBatch: listenBatch, __deliver: deliver }),
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, "__HALVEX_INTERNALS__", {
    value: Object.freeze({ metadata: Object.freeze({ currentWindow: Object.freeze({ label: @LABEL@ }) }) }),
    writable: false,
    configurable: false,
  });
})();
)JS";

std::string envelope_error(const std::string& error) {
  std::string envelope = "{\"ok\":false,\"error\":";
  append_json_string(envelope, error);
  envelope += '}';
  return envelope;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
}

// Settles through the main queue so every answer leaves from the main thread, exactly once.
class ReplyResponder final : public Responder {
 public:
  ReplyResponder(std::shared_ptr<AppCore> core, WebKitScriptMessageReply* reply, JSCContext* context)
      : core_(std::move(core)),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ReplyResponder() override {
    if (!settled_.exchange(true)) {
      // A handler that forgot its answer must not leave the page waiting forever.
      send(envelope_error("the command ended without an answer"));
    }
    auto* reply = reply_;
    auto* context = context_;
    core_->main_queue->post([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  // The answer's text is written straight from the ordered value, so its keys reach the page in
  // the order the record gave them.
  void resolve(ordered_json value) override {
    if (settled_.exchange(true)) return;
    std::string envelope = "{\"ok\":true,\"value\":";
    append_json(envelope, value);
    envelope += '}';
    send(std::move(envelope));
  }
  void reject(std::string error) override {
    if (settled_.exchange(true)) return;
    send(envelope_error(error));
  }
  void resolve_bytes(std::vector<uint8_t> bytes) override {
    if (settled_.exchange(true)) return;
    send("{\"ok\":true,\"bytes\":\"" + base64_encode(bytes.data(), bytes.size()) + "\"}");
  }
  bool settled() const override { return settled_.load(); }

 private:
  void send(std::string envelope) {
    auto* reply = webkit_script_message_reply_ref(reply_);
    auto* context = JSC_CONTEXT(g_object_ref(context_));
    auto deliver = [reply, context, envelope = std::move(envelope)] {
      JSCValue* value = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    };
    // Synchronous commands answer on the main thread: reply at once instead of a loop turn later.
    if (g_main_context_is_owner(g_main_context_default()))
      deliver();
    else
      core_->main_queue->post(std::move(deliver));
  }
  std::shared_ptr<AppCore> core_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> settled_{false};
};

bool same_origin(const char* uri, const std::string& origin) {
  if (!uri) return false;
  std::string u(uri);
  return u.rfind(origin, 0) == 0 && (u.size() == origin.size() || u[origin.size()] == '/');
}

}  // namespace

std::string AppCore::bootstrap_for(const WindowConfig& window) const {
  std::string script = kBootstrap;
  json origins = json::array({config.app_origin});
  if (config.dev_server_url) {
    std::string dev = *config.dev_server_url;
    while (!dev.empty() && dev.back() == '/') dev.pop_back();
    origins.push_back(dev);
  }
  replace_all(script, "@ORIGINS@", origins.dump());
  replace_all(script, "@KEY@", json(invoke_key).dump());
  replace_all(script, "@LABEL@", json(window.label).dump());
  for (const auto& extra : init_scripts) {
    script += "\n";
    script += extra;
  }
  return script;
}

namespace {

// Snip images travel as data URLs of up to ~89.5 million characters; nothing a page sends
// legitimately is larger.
constexpr size_t kMaxArgumentBytes = 90u << 20;
constexpr std::string_view kTooLarge = "The message is too large (at most 90 MiB).";
// Command names are short words ("plugin:window|start_resize_dragging" is among the longest); a
// longer one is refused unread instead of being echoed back in a "not found" answer.
constexpr size_t kMaxCommandName = 128;

// A property of the message object, owned.
GObjectPtr<JSCValue> property(JSCValue* message, const char* name) {
  return GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
}

// The length of a text value in UTF-16 units, read from the page's engine without copying the
// text; nothing when the value is absent or not a string. A text's UTF-8 form is never shorter.
std::optional<size_t> text_length(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  const double units = jsc_value_to_double(length.get());
  return units > 0 ? static_cast<size_t>(units) : 0;
}

// A property of the message object as text, or nothing when it is absent, not a string, or longer
// than `max_units`: a longer text is refused before it is copied out of the page's engine.
std::optional<std::string> string_property(JSCValue* message, const char* name, size_t max_units) {
  auto value = property(message, name);
  auto units = text_length(value.get());
  if (!units || *units > max_units) return std::nullopt;
  char* text = jsc_value_to_string(value.get());
  std::optional<std::string> out;
  if (text) out = text;
  g_free(text);
  return out;
}

// Compares without an early exit, so the time taken says nothing about the key.
bool same_key(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The message's arguments (JSON text written by the page's bootstrap), refused with one sentence
// when they are too large, too deep or not JSON at all. Absent arguments read as an empty object.
Result<json> read_arguments(JSCValue* message) {
  auto args = property(message, "args");
  if (!args || jsc_value_is_undefined(args.get())) return json::object();
  auto units = text_length(args.get());
  if (!units) return fail("IPC message refused");
  if (*units > kMaxArgumentBytes) return fail(std::string(kTooLarge));
  GBytes* bytes = jsc_value_to_string_as_bytes(args.get());
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  std::string_view view(data ? data : "", data ? size : 0);
  while (!view.empty() && view.back() == '\0') view.remove_suffix(1);  // a terminator, never JSON
  Result<json> out = [&]() -> Result<json> {
    if (view.size() > kMaxArgumentBytes) return fail(std::string(kTooLarge));
    if (json_nesting_exceeds(view)) return fail("The arguments are nested too deeply (at most 128 levels).");
    json parsed = json::parse(view, nullptr, false);
    if (parsed.is_discarded()) return fail("The arguments are not valid JSON.");
    return parsed;
  }();
  if (bytes) g_bytes_unref(bytes);
  return out;
}

}  // namespace

void AppCore::handle_message(WindowRecord& record, JSCValue* message, WebKitScriptMessageReply* reply) {
  auto responder = std::make_shared<ReplyResponder>(shared_from_this(), reply, jsc_value_get_context(message));
  // Only the top-level page of the application's own origin may call commands, and only with the
  // per-process key that its bootstrap holds. The key is checked before anything else of the
  // message is read.
  const char* uri = webkit_web_view_get_uri(record.view);
  bool origin_ok =
      same_origin(uri, config.app_origin) || (config.dev_server_url && same_origin(uri, *config.dev_server_url));
  if (!origin_ok || !jsc_value_is_object(message)) return responder->reject("IPC message refused");
  // Only a text of the key's own length is read out of the page at all, so a foreign message
  // costs the same whatever it holds.
  auto key = string_property(message, "key", invoke_key.size());
  if (!key || !same_key(*key, invoke_key)) return responder->reject("IPC message refused");
  auto cmd = string_property(message, "cmd", kMaxCommandName);
  if (!cmd) return responder->reject("IPC message refused");
  auto bytes = property(message, "bytes");
  if (bytes && !jsc_value_is_undefined(bytes.get()) && !jsc_value_is_boolean(bytes.get()))
    return responder->reject("IPC message refused");
  bool bytes_payload = bytes && jsc_value_is_boolean(bytes.get()) && jsc_value_to_boolean(bytes.get());
  auto args = read_arguments(message);
  if (!args) return responder->reject(args.error());

  InvokeRequest request;
  request.window_label = record.config.label;
  request.command = std::move(*cmd);
  request.bytes_payload = bytes_payload;
  request.args = std::move(*args);
  request.responder = responder;
  route(request);
}

void AppCore::route(InvokeRequest& request) {
  const std::string& cmd = request.command;
  if (cmd.rfind("plugin:", 0) == 0) {
    auto bar = cmd.find('|');
    const AclEntry* entry = nullptr;
    for (const auto& e : config.acl)
      if (e.command == cmd) entry = &e;
    bool allowed =
        entry && std::find(entry->windows.begin(), entry->windows.end(), request.window_label) != entry->windows.end();
    if (!allowed || bar == std::string::npos) {
      request.responder->reject("Command " + cmd + " not allowed by ACL");
      return;
    }
    std::string plugin_name = cmd.substr(7, bar - 7);
    std::string command = cmd.substr(bar + 1);
    for (auto& plugin : plugins) {
      if (plugin->name() == plugin_name) {
        // Nothing a page sends may end the process: a plugin that throws answers an error.
        answer_failures(request, [&] { plugin->handle(handle(), command, request); });
        return;
      }
    }
    request.responder->reject("Command " + cmd + " not allowed by ACL");
    return;
  }
  bool handled = true;
  answer_failures(request, [&] { handled = command_handler && command_handler(*app_context, request); });
  if (!handled) request.responder->reject("Command " + cmd + " not found");
}

}  // namespace halvex::fw
