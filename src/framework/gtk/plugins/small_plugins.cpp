// The path and app plugins, and the stand-in for plugins whose features come later.
#include "framework/core/app_paths.h"
#include "framework/gtk/plugins.h"
#include "framework/gtk/plugins/plugin_util.h"

namespace halvex::fw {
namespace {

// Answers questions about the application straight from the AppHandle, with no worker involved,
// and gives unavailable features a plugin that only refuses. Each handler compares the command, or
// the directory name, with a fixed list and replies in the same call. Whatever matches nothing is
// rejected, so every request gets an answer. The only state is the name and message an
// UnavailablePlugin is built with.
class PathPlugin final : public Plugin {
 public:
  std::string name() const override { return "path"; }
  void handle(const AppHandle& app, const std::string& cmd, InvokeRequest& req) override {
    if (cmd != "resolve_directory")
      return req.responder->reject("plugin:path|" + cmd + " is answered by the page library");
    // A missing, null or unreadable directory means "home", but a readable name that isn't listed
    // below is rejected.
    std::string which = plugin_arg_or<std::string>(req, "directory", "home");
    if (which == "home") return req.responder->resolve(halvex::home_dir().string());
    if (which == "appConfig") return req.responder->resolve(app.app_config_dir().string());
    if (which == "appData") return req.responder->resolve(app.app_data_dir().string());
    // The one folder here that may not exist as a setting: without a value the page gets the same
    // error as for an unknown name.
    if (which == "picture") {
      auto p = app.pictures_dir();
      return p ? req.responder->resolve(p->string()) : req.responder->reject("unknown path");
    }
    if (which == "resource") return req.responder->resolve(app.resource_dir().string());
    req.responder->reject("unknown path");
  }
};

// Name, version and identifier come from the configuration; the other answers are fixed when the
// program is built.
class AppInfoPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  void handle(const AppHandle& app, const std::string& cmd, InvokeRequest& req) override {
    const auto& c = app.config();
    if (cmd == "name") return req.responder->resolve(c.product_name);
    if (cmd == "version") return req.responder->resolve(c.version);
    if (cmd == "identifier") return req.responder->resolve(c.identifier);
    if (cmd == "framework_version") return req.responder->resolve(HALVEX_FRAMEWORK_VERSION);
    if (cmd == "supports_multiple_windows") return req.responder->resolve(true);
    // Resolves with null, so the page reads "no bundle type" instead of having to catch an error.
    if (cmd == "bundle_type") return req.responder->resolve(nullptr);
    req.responder->reject("plugin:app|" + cmd + " is not supported");
  }
};

// Takes the place of a plugin under that plugin's name and rejects every command with one message,
// so the page learns the reason whichever command it tried.
class UnavailablePlugin final : public Plugin {
 public:
  UnavailablePlugin(std::string name, std::string message) : name_(std::move(name)), message_(std::move(message)) {}
  std::string name() const override { return name_; }
  void handle(const AppHandle&, const std::string&, InvokeRequest& req) override { req.responder->reject(message_); }

 private:
  std::string name_, message_;
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }
std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppInfoPlugin>(); }
std::unique_ptr<Plugin> make_unavailable_plugin(std::string name, std::string message) {
  return std::make_unique<UnavailablePlugin>(std::move(name), std::move(message));
}

}  // namespace halvex::fw
