#pragma once
// The plugins that come with the application layer. Each answers "plugin:<name>|<command>"
// invokes that the calling window's permission list allows.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gtk/app.h"

namespace halvex::fw {

std::unique_ptr<Plugin> make_event_plugin();
std::unique_ptr<Plugin> make_window_plugin();
// Folder picker and message boxes; its page script replaces window.alert and window.confirm.
std::unique_ptr<Plugin> make_dialog_plugin();
// HTTP requests from the page, limited to `allowed` URL patterns (checked again on redirects).
std::unique_ptr<Plugin> make_http_plugin(std::vector<std::string> allowed);
// Opens URLs with the desktop's handler, limited to `allowed`; its page script sends external
// links there.
std::unique_ptr<Plugin> make_opener_plugin(std::vector<std::string> allowed);
// Clipboard text and images, the image resources they hand out, and "resources|close".
std::unique_ptr<Plugin> make_clipboard_plugin();
std::unique_ptr<Plugin> make_image_plugin();
std::unique_ptr<Plugin> make_resources_plugin();
std::unique_ptr<Plugin> make_path_plugin();
std::unique_ptr<Plugin> make_app_plugin();
// Credentials in the desktop's Secret Service, under the given schema name.
std::unique_ptr<Plugin> make_secrets_plugin(std::string schema);
// A plugin whose commands are all answered with one error sentence (features built later).
std::unique_ptr<Plugin> make_unavailable_plugin(std::string name, std::string message);

// Desktop-wide shortcuts (X11 key grabs); registers the `GlobalShortcuts` managed state. The
// handler runs on the main thread: true when the shortcut's keys go down, false when they come up.
using ShortcutHandler = std::function<void(const AppHandle&, bool pressed)>;
std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler handler);

// Page scripts the dialog and opener plugins add to every page's bootstrap.
std::string dialog_page_script();
std::string opener_page_script();

// Runs in the instance that is already running, on the main thread, each time a later launch
// hands over its command-line arguments and working folder.
using SingleInstanceCallback =
    std::function<void(const AppHandle&, const std::vector<std::string>& argv, const std::string& cwd)>;
// Register it first: a later launch exits (status 0) while its plugins initialise, before any
// window exists.
std::unique_ptr<Plugin> make_single_instance_plugin(SingleInstanceCallback callback);

}  // namespace halvex::fw
