/*
 * Builds the configuration the framework starts the application from: two windows, the page's
 * content policy, and the list of plugin commands each window may call. make_app_config puts it
 * all together and takes the command list from permission_lists, which fills it through allow.
 * Window labels tie the parts together: "main" and "snip" in the command list must be spelled as
 * in the window settings. A compile-time switch selects the development or the production policy.
 */
#include "lib/app_config.h"

#include <string>
#include <vector>

#include "lib/window_icon.h"

namespace halvex {

const char* const kProductionPagePolicy =
    "default-src 'self'; img-src 'self' data: blob: asset: http://asset.localhost https://asset.localhost; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; connect-src 'self' ipc: "
    "http://ipc.localhost; frame-src http://localhost:* http://127.0.0.1:* http://*.localhost:* https://localhost:* "
    "https://127.0.0.1:* https://*.localhost:*; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";

// Differs from the production policy in allowing inline scripts and eval, and connections to port
// 1420 over HTTP and WebSocket. That port must match dev_server_url in make_app_config. It sets no
// base-uri or frame-ancestors, and neither of these falls back to default-src, so they stay
// unrestricted in development.
const char* const kDevelopmentPagePolicy =
    "default-src 'self'; img-src 'self' data: blob: asset: http://asset.localhost https://asset.localhost; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
    "connect-src 'self' ipc: http://ipc.localhost ws://localhost:1420 http://localhost:1420; frame-src "
    "http://localhost:* http://127.0.0.1:* http://*.localhost:* https://localhost:* https://127.0.0.1:* "
    "https://*.localhost:*; object-src 'none'";

namespace {

// Adds one entry per command, each with the same window list. Calls add up and replace nothing, so
// a plugin can be listed several times with different windows, as "window" is below.
void allow(std::vector<fw::AclEntry>& acl, const std::string& plugin, std::initializer_list<const char*> commands,
           std::vector<std::string> windows) {
  // Plugin "event" and command "emit" give "plugin:event|emit".
  for (const char* c : commands) acl.push_back({"plugin:" + plugin + "|" + c, windows});
}

// Commands shared by both windows come first, then those for a single window. A command that a
// page starts to call needs an entry here under the label of that page's window.
std::vector<fw::AclEntry> permission_lists() {
  std::vector<fw::AclEntry> acl;
  // These labels must equal the ones make_app_config gives the windows; a misspelled one still
  // compiles.
  const std::vector<std::string> both = {"main", "snip"};
  const std::vector<std::string> main = {"main"};
  const std::vector<std::string> snip = {"snip"};
  allow(acl, "app",
        {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
         "version", "framework_version"},
        both);
  allow(acl, "clipboard-manager", {"read_image", "read_text", "write_image", "write_text"}, both);
  allow(acl, "event", {"emit", "emit_to", "listen", "unlisten"}, both);
  allow(acl, "image", {"from_bytes", "from_path", "new", "rgba", "size"}, both);
  allow(acl, "menu",
        {"append",
         "create_default",
         "get",
         "insert",
         "is_checked",
         "is_enabled",
         "items",
         "new",
         "popup",
         "prepend",
         "remove",
         "remove_at",
         "set_accelerator",
         "set_as_app_menu",
         "set_as_help_menu_for_nsapp",
         "set_as_window_menu",
         "set_as_windows_menu_for_nsapp",
         "set_checked",
         "set_enabled",
         "set_icon",
         "set_text",
         "text"},
        both);
  allow(acl, "path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}, both);
  allow(acl, "resources", {"close"}, both);
  allow(acl, "tray",
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
        both);
  allow(acl, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}, both);
  allow(acl, "window",
        {"activity_name",
         "available_monitors",
         "current_monitor",
         "cursor_position",
         "get_all_windows",
         "inner_position",
         "inner_size",
         "internal_toggle_maximize",
         "is_always_on_top",
         "is_closable",
         "is_decorated",
         "is_enabled",
         "is_focused",
         "is_fullscreen",
         "is_maximizable",
         "is_maximized",
         "is_minimizable",
         "is_minimized",
         "is_resizable",
         "is_visible",
         "maximize",
         "minimize",
         "monitor_from_point",
         "outer_position",
         "outer_size",
         "primary_monitor",
         "scale_factor",
         "scene_identifier",
         "set_focus",
         "show",
         "start_dragging",
         "start_resize_dragging",
         "theme",
         "title",
         "toggle_maximize",
         "unmaximize",
         "unminimize"},
        both);
  // File dialogs, HTTP requests, opening links and installing updates are listed for the main
  // window alone, so code shared with the snip page can't count on them.
  allow(acl, "dialog", {"message", "open", "save"}, main);
  allow(acl, "http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}, main);
  allow(acl, "opener", {"open_url", "reveal_item_in_dir"}, main);
  allow(acl, "updater", {"check", "download", "download_and_install", "install"}, main);
  // The two windows end differently: main may close or destroy itself, while snip is only given
  // "hide". Together with "show" from the shared list, that lets the snip window be hidden and
  // shown again.
  allow(acl, "window", {"close", "destroy"}, main);
  allow(acl, "window", {"hide"}, snip);
  // The desktop's secret store holds the credentials the user enters; only the main window may use it.
  allow(acl, "secrets", {"get", "set", "delete"}, main);
  return acl;
}

}  // namespace

// Fields not assigned here keep the defaults of the framework's types.
fw::AppConfig make_app_config() {
  fw::AppConfig c;
  c.product_name = kProductName;
  c.version = kAppVersion;
  c.identifier = kAppIdentifier;
  fw::WindowConfig main;
  main.label = "main";
  main.title = "Halvex Desktop";
  main.width = 1240;
  main.height = 820;
  main.min_width = 900;
  main.min_height = 580;
  main.visible = true;
  main.background[0] = 11, main.background[1] = 14, main.background[2] = 20, main.background[3] = 255;
  fw::WindowConfig snip;
  snip.label = "snip";
  snip.title = "Halvex Snip";
  snip.width = 1160;
  snip.height = 780;
  snip.min_width = 680;
  snip.min_height = 460;
  snip.center = true;
  // Starts hidden, unlike the main window, and has to be shown when a snip is wanted.
  snip.visible = false;
  snip.background[0] = 12, snip.background[1] = 15, snip.background[2] = 20, snip.background[3] = 255;
  // Its page (a second web process, well over 100 MB) comes only when a snip is asked for: it
  // reads the stored preferences when it loads, so nothing sent before then is missed.
  snip.load_on_demand = true;
  // Whoever sends these events must use exactly these strings.
  snip.wake_events = {"snip://open-request", "snip://clipboard-changed"};
  // The braces copy both windows, so a setting made on `main` or `snip` after this line would be
  // lost.
  c.windows = {main, snip};
#ifdef HALVEX_DEV_SERVER
  // Policy and server address are set together, because the production policy would block the
  // inline scripts and the WebSocket that this one allows. A build without HALVEX_DEV_SERVER
  // leaves dev_server_url unassigned.
  c.page_policy = kDevelopmentPagePolicy;
  c.dev_server_url = "http://localhost:1420/";
#else
  c.page_policy = kProductionPagePolicy;
#endif
  c.window_icon_rgba = window_icon_rgba();
  c.acl = permission_lists();
  return c;
}

}  // namespace halvex
