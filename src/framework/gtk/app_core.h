#pragma once
// Internal state of the running application layer. Only the framework's own files include this.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/main_queue.h"
#include "framework/core/runtime.h"
#include "framework/gtk/app.h"

namespace halvex::fw {

struct WindowRecord {
  WindowConfig config;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Event name -> listener ids registered by this window's page.
  std::map<std::string, std::set<uint64_t>> listeners;
  std::vector<std::string> pending;  // serialized events waiting for this turn's delivery
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool page_alive = true;
  bool page_requested = false;
  // Wake events (name, payload JSON) of an on-demand window, kept until its page listens for them.
  std::vector<std::pair<std::string, std::string>> awaiting_listener;
};

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppConfig config;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  WindowEventHandler window_event_handler;
  SetupHook setup_hook;
  std::string bootstrap_template;  // the bridge script without the per-window parts
  std::vector<std::string> init_scripts;
  // A style sheet with the page's font stacks cut to the families this machine can match (empty
  // when nothing is cut), worked out on a thread of its own while GTK starts.
  std::shared_future<std::string> font_stacks;
  std::string invoke_key;
  bool automation = false;

  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<WindowRecord>> windows;  // creation order; destroyed ones removed
  std::shared_ptr<MainQueue> main_queue;
  std::shared_ptr<Runtime> runtime;
  std::optional<AppContext> app_context;  // set by build(); shares the queue and the runtime
  std::atomic<uint64_t> next_event_id{1};

  AppHandle handle() { return AppHandle(shared_from_this()); }
  WindowRecord* find_window(const std::string& label);
  WindowRecord* find_window(WebKitWebView* view);

  // Window creation and events (window.cpp).
  void create_windows();
  void create_window(const WindowConfig& config);
  void request_close(WindowRecord& record);
  // Starts loading the window's page unless it was requested already.
  void load_page(WindowRecord& record);
  void fire_window_event(const std::string& label, WindowEvent& event);

  // Page bootstrap and IPC (bridge.cpp).
  std::string bootstrap_for(const WindowConfig& config) const;
  void handle_message(WindowRecord& record, JSCValue* message, WebKitScriptMessageReply* reply);
  void route(InvokeRequest& request);

  // Events (events.cpp): queue on the main thread, delivered once per main-loop turn.
  // With `text`, the payload is `payload_json` (an object) plus the field text->first holding the
  // UTF-8 text text->second: the page gets the bytes in Base64 and adds the field itself.
  void queue_event(const std::string& target_label, const std::string& event, const std::string& payload_json,
                   const std::pair<std::string, std::string>* text = nullptr);
  // Serialises on the caller's thread and queues the delivery on the main thread.
  void post_event(const std::string& target_label, const std::string& event, const ordered_json& payload);
  void post_event_text(const std::string& target_label, const std::string& event, std::string payload_json);
  void post_event_with_text(const std::string& target_label, const std::string& event, std::string head_json,
                            std::string key, std::string utf8);
  void flush_events();
  bool window_listens(const std::string& label, const std::string& event);
  // The page of `record` now listens for `event`: wake events kept for it go out.
  void listener_added(WindowRecord& record, const std::string& event);

  // Asset protocol (scheme.cpp).
  void register_scheme();
};

}  // namespace halvex::fw
