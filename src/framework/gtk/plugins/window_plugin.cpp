// "plugin:window|…": the operations the frameless windows' own chrome needs.
#include "framework/gtk/app_core.h"
#include "framework/gtk/plugins.h"
#include "framework/gtk/plugins/plugin_util.h"

namespace halvex::fw {
namespace {

// Lets a page drive its own window. The handler finds the window's record by label, then walks a
// chain of command names; each match makes its GTK calls and replies at once. Drags also need a
// screen edge, looked up by name here, and the pointer position, which is queried because an
// invoke brings no event. GTK is called directly, so the handler has to run on the main thread.
std::optional<GdkWindowEdge> edge_named(const std::string& name) {
  static const std::pair<const char*, GdkWindowEdge> edges[] = {
      {"North", GDK_WINDOW_EDGE_NORTH},
      {"South", GDK_WINDOW_EDGE_SOUTH},
      {"East", GDK_WINDOW_EDGE_EAST},
      {"West", GDK_WINDOW_EDGE_WEST},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
      {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
  };
  // The match is exact and case-sensitive: "NorthEast" is found, "northeast" gives nullopt.
  for (auto& [n, e] : edges)
    if (name == n) return e;
  return std::nullopt;
}

// Where the pointer is, in root coordinates, for drags started from an invoke (which carries no
// GDK event of its own).
void pointer_position(GtkWidget* window, int* x, int* y) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  *x = *y = 0;
  // Without a seat or pointer both stay 0, so callers can use the values unchecked.
  if (pointer) gdk_device_get_position(pointer, nullptr, x, y);
}

// Keeps no state: the window and its maximized and minimized flags live in the core's record,
// fetched anew for each command.
class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }
  void handle(const AppHandle& app, const std::string& cmd, InvokeRequest& req) override {
    auto* core = app.core();
    // Left out, the label is the caller's own, which passes the check below.
    std::string label = plugin_arg_or<std::string>(req, "label", req.window_label);
    // A window may act on itself only; "main" and "snip" do not steer each other through here.
    if (label != req.window_label) return req.responder->reject("a window may only control itself");
    auto* rec = core->find_window(label);
    if (!rec) return req.responder->reject("window not found: " + label);
    GtkWindow* win = GTK_WINDOW(rec->window);
    // Returns void, so "return call, ok();" runs the GTK call, sends the reply and leaves the
    // handler in one statement.
    auto ok = [&] { req.responder->resolve(nullptr); };

    // These four ask the window manager for a change, which may come later than the reply or not
    // at all.
    if (cmd == "minimize") return gtk_window_iconify(win), ok();
    if (cmd == "unminimize") return gtk_window_deiconify(win), ok();
    if (cmd == "maximize") return gtk_window_maximize(win), ok();
    if (cmd == "unmaximize") return gtk_window_unmaximize(win), ok();
    if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
      // Uses the recorded flag, the same one is_maximized reports, so a toggle always agrees with
      // what the page was told.
      if (rec->maximized)
        gtk_window_unmaximize(win);
      else
        gtk_window_maximize(win);
      return ok();
    }
    if (cmd == "is_maximized") return req.responder->resolve(rec->maximized);
    if (cmd == "is_minimized") return req.responder->resolve(rec->minimized);
    // GTK returns gboolean, an int; without the cast the page would get 1 or 0 instead of true or
    // false.
    if (cmd == "is_focused") return req.responder->resolve(static_cast<bool>(gtk_window_is_active(win)));
    if (cmd == "is_visible") return req.responder->resolve(static_cast<bool>(gtk_widget_get_visible(rec->window)));
    if (cmd == "is_decorated") return req.responder->resolve(static_cast<bool>(gtk_window_get_decorated(win)));
    // Constant answers; the window itself isn't asked.
    if (cmd == "is_resizable" || cmd == "is_maximizable" || cmd == "is_minimizable" || cmd == "is_closable" ||
        cmd == "is_enabled")
      return req.responder->resolve(true);
    if (cmd == "is_fullscreen" || cmd == "is_always_on_top") return req.responder->resolve(false);
    if (cmd == "show") {
      // Shows the child widgets as well, then raises the window.
      gtk_widget_show_all(rec->window);
      gtk_window_present(win);
      return ok();
    }
    if (cmd == "hide") return gtk_widget_hide(rec->window), ok();
    if (cmd == "set_focus") {
      gtk_window_present_with_time(win, GDK_CURRENT_TIME);
      return ok();
    }
    if (cmd == "close") {
      // The same road as the window manager's close button, including the page's close guard.
      core->request_close(*rec);
      return ok();
    }
    if (cmd == "destroy") {
      // Answer first: the page goes away with the window.
      ok();
      // The lambda carries the widget pointer alone, since the record and the request are only
      // borrowed for this call.
      GtkWidget* w = rec->window;
      app.run_on_main([w] { gtk_widget_destroy(w); });
      return;
    }
    if (cmd == "start_dragging") {
      int x, y;
      pointer_position(rec->window, &x, &y);
      // Button 1 is the primary button, taken to be the one held down; the coordinates are where
      // the drag starts.
      gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
      return ok();
    }
    if (cmd == "start_resize_dragging") {
      // Required, unlike the label: there is no sensible edge to assume. "SouthEast" drags the
      // bottom right corner.
      auto dir = plugin_arg<std::string>(req, "direction");
      if (!dir) return req.responder->reject(dir.error());
      auto edge = edge_named(*dir);
      if (!edge) return req.responder->reject("unknown resize direction: " + *dir);
      int x, y;
      pointer_position(rec->window, &x, &y);
      gtk_window_begin_resize_drag(win, *edge, 1, x, y, GDK_CURRENT_TIME);
      return ok();
    }
    // Inner and outer share one answer, as a frameless window has no frame to add.
    if (cmd == "inner_size" || cmd == "outer_size") {
      int w, h;
      gtk_window_get_size(win, &w, &h);
      // GTK measures in logical pixels and the page gets physical ones: 800 by 600 at scale 2 is
      // reported as 1600 by 1200.
      int scale = gtk_widget_get_scale_factor(rec->window);
      return req.responder->resolve({{"width", w * scale}, {"height", h * scale}});
    }
    if (cmd == "inner_position" || cmd == "outer_position") {
      int x, y;
      gtk_window_get_position(win, &x, &y);
      // Scaled like the size, so position and size can be combined: 100, 50 at scale 2 becomes
      // 200, 100.
      int scale = gtk_widget_get_scale_factor(rec->window);
      return req.responder->resolve({{"x", x * scale}, {"y", y * scale}});
    }
    if (cmd == "scale_factor") return req.responder->resolve(gtk_widget_get_scale_factor(rec->window));
    // An unset title is null, from which a std::string must not be built.
    if (cmd == "title")
      return req.responder->resolve(std::string(gtk_window_get_title(win) ? gtk_window_get_title(win) : ""));
    if (cmd == "theme") {
      // Must be a gboolean, not a bool: g_object_get writes a whole int through the pointer.
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return req.responder->resolve(dark ? "dark" : "light");
    }
    if (cmd == "get_all_windows") {
      json labels = json::array();
      // Labels only; knowing another window's label gives no control over it, because of the check
      // at the top.
      for (auto& r : core->windows) labels.push_back(r->config.label);
      return req.responder->resolve(labels);
    }
    if (cmd == "cursor_position") {
      int x, y;
      pointer_position(rec->window, &x, &y);
      return req.responder->resolve({{"x", x}, {"y", y}});
    }
    req.responder->reject("window operation " + cmd + " is not supported on this platform");
  }
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace halvex::fw
