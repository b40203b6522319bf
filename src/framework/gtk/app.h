#pragma once
// Our desktop web-view application layer over GTK 3 + WebKitGTK 4.1: windows from static records,
// pages served from the embedded assets, an IPC bridge from the page to named commands with
// per-window permission lists, app-wide events, managed state by type, hooks and plugins.
// Nothing here knows about terminals, projects or git.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/app_context.h"
#include "framework/core/result.h"

namespace halvex {
class Runtime;
}

namespace halvex::fw {

using json = nlohmann::json;

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool center = false;
  bool visible = true;
  bool decorations = false;
  uint8_t background[4] = {0, 0, 0, 255};
  std::string page = "index.html";
  // A window needed only now and then: it gets its page (and a web process) the first time it is
  // shown or one of `wake_events` is addressed to it; those events wait until the new page listens
  // for them. Other events addressed to it before then are dropped, as for any page not listening.
  bool load_on_demand = false;
  std::vector<std::string> wake_events;
};

struct AclEntry {
  std::string command;               // "plugin:<name>|<command>"
  std::vector<std::string> windows;  // labels allowed to call it
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // created in this order
  std::string page_policy;            // Content-Security-Policy of every served page
  std::string app_origin = "halvex://localhost";
  std::optional<std::string> dev_server_url;  // only set by development builds
  std::vector<uint8_t> window_icon_rgba;      // 32 x 32 x 4
  std::vector<AclEntry> acl;
};

using halvex::InvokeRequest;
using halvex::Responder;

// PageLoading: the window's page starts loading again (first load, reload, recovery after its web
// process ended); whatever the previous page started is no longer shown.
enum class WindowEventKind {
  CloseRequested,
  Destroyed,
  Resized,
  Moved,
  Focused,
  Unfocused,
  ScaleFactorChanged,
  PageLoading
};

struct WindowEvent {
  WindowEventKind kind;
  bool prevent_close = false;  // set by the hook on CloseRequested
  int width = 0, height = 0;
};

class AppCore;

// The cloneable handle of the running application: held by commands, hooks and worker threads.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // The GTK-free part that commands and workers see (states, events, runtime, folders).
  const AppContext& context() const;

  // Shortcuts into the context.
  Result<void> emit(const std::string& event, ordered_json payload) const {
    return context().emit(event, std::move(payload));
  }
  Result<void> emit_to(const std::string& label, const std::string& event, ordered_json payload) const {
    return context().emit_to(label, event, std::move(payload));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return context().state<T>();
  }
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return context().manage(std::move(value));
  }
  void run_on_main(std::function<void()> task) const { context().run_on_main(std::move(task)); }
  Runtime& runtime() const { return context().runtime(); }

  // Window operations (main thread only). False when there is no such window.
  bool hide_window(const std::string& label) const;
  bool focus_window(const std::string& label) const;  // restore, show and present
  bool destroy_window(const std::string& label) const;

  const AppConfig& config() const;
  std::filesystem::path app_config_dir() const { return context().app_config_dir(); }
  std::filesystem::path app_data_dir() const { return context().app_data_dir(); }
  std::optional<std::filesystem::path> pictures_dir() const { return context().pictures_dir(); }
  std::filesystem::path resource_dir() const { return context().resource_dir(); }

  explicit operator bool() const { return core_ != nullptr; }
  AppCore* core() const { return core_.get(); }

 private:
  std::shared_ptr<AppCore> core_;
};

// A plugin answers the "plugin:<name>|<command>" invokes that its window permissions allow.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual void init(const AppHandle& app) {}
  // Called once when the event loop has ended, before the exit handler runs.
  virtual void exiting(const AppHandle& app) {}
  // Called on the main thread. Must settle the responder (now or later).
  virtual void handle(const AppHandle& app, const std::string& command, InvokeRequest& request) = 0;
};

// Returns false when the command name is unknown (the bridge then answers "Command {} not found").
// Commands see only the GTK-free context.
using CommandHandler = std::function<bool(const AppContext&, InvokeRequest&)>;
using WindowEventHandler = std::function<void(const AppHandle&, const std::string& label, WindowEvent&)>;
using SetupHook = std::function<void(const AppHandle&)>;
using ExitHandler = std::function<void(const AppHandle&)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle handle() const { return AppHandle(core_); }
  // Creates the configured windows, runs the setup hook, then the event loop; after the last
  // window is gone, calls the exit handler once. Returns the process exit code.
  int run(ExitHandler on_exit);

 private:
  std::shared_ptr<AppCore> core_;
};

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    states_.push_back([value = std::move(value)](const AppContext& context) { context.manage(value); });
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& setup(SetupHook hook);
  // Appended to the page bootstrap of every window (top frame, document start).
  AppBuilder& init_script(std::string script);
  // Initialises GTK and the web context; fails when no display can be opened.
  Result<App> build(AppConfig config);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::function<void(const AppContext&)>> states_;
  CommandHandler handler_;
  WindowEventHandler window_events_;
  SetupHook setup_;
  std::vector<std::string> init_scripts_;
};

}  // namespace halvex::fw
