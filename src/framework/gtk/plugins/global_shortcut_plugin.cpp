// Desktop-wide shortcuts under X11: a passive key grab on the root window (also with NumLock and
// CapsLock on, which X counts as modifiers), presses and releases read through a GDK event
// filter, and detectable auto-repeat so that holding the keys gives one press and one release.
#include "framework/core/global_shortcut.h"
#include "framework/gtk/plugins.h"

// Xlib's macros (None, Status, Bool...) come after every header that might use those names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace halvex::fw {
namespace {

constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kModifierMask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

class X11Shortcuts final : public GlobalShortcuts {
 public:
  X11Shortcuts(AppHandle app, ShortcutHandler handler) : app_(std::move(app)), handler_(std::move(handler)) {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
      display_ = display;
      xdisplay_ = gdk_x11_display_get_xdisplay(GDK_X11_DISPLAY(display));
      root_ = DefaultRootWindow(xdisplay_);
      Bool supported = False;
      XkbSetDetectableAutoRepeat(xdisplay_, True, &supported);
      gdk_window_add_filter(nullptr, &X11Shortcuts::filter, this);
    }
  }
  ~X11Shortcuts() override {
    unregister_all();
    if (xdisplay_) gdk_window_remove_filter(nullptr, &X11Shortcuts::filter, this);
  }

  void unregister_all() override {
    if (!xdisplay_ || keycode_ == 0) return;
    gdk_x11_display_error_trap_push(display_);
    for (unsigned extra : kLockVariants) XUngrabKey(xdisplay_, keycode_, modifiers_ | extra, root_);
    XSync(xdisplay_, False);
    gdk_x11_display_error_trap_pop_ignored(display_);
    keycode_ = 0;
    modifiers_ = 0;
    held_ = false;
  }

  Result<void> register_shortcut(const Accelerator& accelerator) override {
    if (auto allowed = check_desktop_wide(accelerator); !allowed) return allowed;
    if (!xdisplay_) return fail("global shortcuts need an X11 session");
    KeyCode keycode = XKeysymToKeycode(xdisplay_, accelerator.keysym);
    if (keycode == 0) return fail("no key on this keyboard makes that key");
    unsigned modifiers = (accelerator.control ? ControlMask : 0) | (accelerator.alt ? Mod1Mask : 0) |
                         (accelerator.shift ? ShiftMask : 0) | (accelerator.super ? Mod4Mask : 0);
    if (keycode == keycode_ && modifiers == modifiers_) return {};
    // The new grab comes first, so a refused one leaves the held shortcut working.
    gdk_x11_display_error_trap_push(display_);
    for (unsigned extra : kLockVariants)
      XGrabKey(xdisplay_, keycode, modifiers | extra, root_, False, GrabModeAsync, GrabModeAsync);
    XSync(xdisplay_, False);
    if (gdk_x11_display_error_trap_pop(display_) != 0) {
      // Another program holds the combination; none of the variants stays grabbed.
      gdk_x11_display_error_trap_push(display_);
      for (unsigned extra : kLockVariants) XUngrabKey(xdisplay_, keycode, modifiers | extra, root_);
      XSync(xdisplay_, False);
      gdk_x11_display_error_trap_pop_ignored(display_);
      return fail("another program already uses that key combination");
    }
    unregister_all();
    keycode_ = keycode;
    modifiers_ = modifiers;
    held_ = false;
    return {};
  }

 private:
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Shortcuts*>(data);
    auto* event = static_cast<XEvent*>(native);
    if ((event->type != KeyPress && event->type != KeyRelease) || self->keycode_ == 0) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    if (key.keycode != self->keycode_ || key.window != self->root_) return GDK_FILTER_CONTINUE;
    if (event->type == KeyPress) {
      // Repeats of a held key arrive as further presses: only the first one counts.
      if (self->held_ || (key.state & kModifierMask) != self->modifiers_) return GDK_FILTER_REMOVE;
      self->held_ = true;
      self->handler_(self->app_, true);
    } else if (self->held_) {
      // The release ends the hold whatever modifiers are still down.
      self->held_ = false;
      self->handler_(self->app_, false);
    }
    return GDK_FILTER_REMOVE;
  }

  AppHandle app_;
  ShortcutHandler handler_;
  GdkDisplay* display_ = nullptr;
  Display* xdisplay_ = nullptr;
  Window root_ = 0;
  KeyCode keycode_ = 0;
  unsigned modifiers_ = 0;
  bool held_ = false;
};

class GlobalShortcutPlugin final : public Plugin {
 public:
  explicit GlobalShortcutPlugin(ShortcutHandler handler) : handler_(std::move(handler)) {}
  std::string name() const override { return "global-shortcut"; }
  void init(const AppHandle& app) override {
    shortcuts_ = std::make_shared<X11Shortcuts>(app, handler_);
    app.manage<GlobalShortcuts>(shortcuts_);
  }
  void exiting(const AppHandle&) override {
    if (shortcuts_) shortcuts_->unregister_all();
  }
  void handle(const AppHandle&, const std::string& cmd, InvokeRequest& req) override {
    req.responder->reject("plugin:global-shortcut|" + cmd + " is not supported");
  }

 private:
  ShortcutHandler handler_;
  std::shared_ptr<X11Shortcuts> shortcuts_;
};

}  // namespace

std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler handler) {
  return std::make_unique<GlobalShortcutPlugin>(std::move(handler));
}

}  // namespace halvex::fw
