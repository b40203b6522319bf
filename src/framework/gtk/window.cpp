// Windows from the static records, their web views and the navigation guard.
#include "framework/core/log.h"
#include "framework/core/process.h"
#include "framework/gtk/app_core.h"

namespace halvex::fw {
namespace {

// One Ctx is shared by all the signal handlers of a window and is passed to them as their user
// data. Both pointers are borrowed: the record belongs to `core->windows`, and the Ctx itself is
// freed by the closure of the "destroy" handler set in create_window.
struct Ctx {
  AppCore* core;
  WindowRecord* record;
};

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Local web servers may be shown in frames (the project dock's preview); nothing else loads.
bool is_local_web_url(const std::string& uri) {
  // GLib returns null for text that is not a valid URI, and that counts as not local. The getters
  // return strings owned by `parsed`, so both are copied before the unref.
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  std::string scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  if (scheme != "http" && scheme != "https") return false;
  auto ends_with = [](const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return host == "localhost" || host == "127.0.0.1" || ends_with(host, ".localhost");
}

// Hands a link to the desktop's default program. Schemes outside this list, "file:" for example,
// are dropped without a log line, and a failed start is only logged, so callers learn nothing of
// either.
void open_externally(const std::string& uri) {
  if (!(starts_with(uri, "http://") || starts_with(uri, "https://") || starts_with(uri, "mailto:") ||
        starts_with(uri, "tel:")))
    return;
  SpawnOptions options;
  options.argv = {"xdg-open", uri};
  if (auto r = spawn_detached(options); !r) log_line("[halvex] couldn't open " + uri + ": " + r.error());
}

// The development server, when set, wins over the embedded pages and `config.page` is then
// ignored, so every window opens the same URL. Both results pass the check in on_load_changed,
// which relies on that when it sends a view back here.
std::string app_page_url(const AppCore& core, const WindowConfig& config) {
  if (core.config.dev_server_url) return *core.config.dev_server_url;
  return core.config.app_origin + "/" + config.page;
}

// Decides what each navigation does: FALSE leaves it to WebKit's default, which is to go on, while
// TRUE means the decision was settled here. It cannot tell frames from the main frame, so
// addresses let through for frames are checked again in on_load_changed.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* ctx = static_cast<Ctx*>(data);
  // Response decisions are a different object type, so they must leave before the cast to a
  // navigation decision below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  // A link or script asking for a new window never gets one inside the application; the address
  // goes to open_externally instead.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    open_externally(uri);
    return TRUE;
  }
  const std::string& origin = ctx->core->config.app_origin;
  bool app = starts_with(uri, (origin + "/").c_str()) || uri == origin;
  bool dev = ctx->core->config.dev_server_url && starts_with(uri, ctx->core->config.dev_server_url->c_str());
  if (app || dev || starts_with(uri, "about:") || is_local_web_url(uri)) return FALSE;  // default: use
  webkit_policy_decision_ignore(decision);
  // Only a click or key press may start an outside program. A script or redirect that navigates
  // away by itself is just cancelled, so a page cannot open browser windows unasked.
  if (webkit_navigation_action_is_user_gesture(action)) open_externally(uri);
  return TRUE;
}

// WebKitGTK does not tell navigation decisions of the main frame from those of frames, so the
// main frame is checked once its load starts: it must stay on the application's page.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* ctx = static_cast<Ctx*>(data);
  if (event != WEBKIT_LOAD_STARTED) return;
  // A new page starts with no listeners.
  ctx->record->listeners.clear();
  // Cleared together with the listeners, before the PageLoading event, so a handler of that event
  // already sees the record without the old page's state.
  ctx->record->pending.clear();
  WindowEvent loading{WindowEventKind::PageLoading};
  ctx->core->fire_window_event(ctx->record->config.label, loading);
  const char* uri = webkit_web_view_get_uri(view);
  std::string u = uri ? uri : "";
  const std::string& origin = ctx->core->config.app_origin;
  // Stricter than on_decide_policy: "about:" pages and local web servers are fine in a frame but
  // not as the main page. A null address becomes an empty string and fails too.
  bool ok = starts_with(u, (origin + "/").c_str()) ||
            (ctx->core->config.dev_server_url && starts_with(u, ctx->core->config.dev_server_url->c_str()));
  if (!ok) {
    // The forced load raises WEBKIT_LOAD_STARTED again, this time with an address that passes the
    // check, so the handler does not loop.
    webkit_web_view_stop_loading(view);
    webkit_web_view_load_uri(view, app_page_url(*ctx->core, ctx->record->config).c_str());
  }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* ctx = static_cast<Ctx*>(data);
  log_line("[halvex] web process of window \"" + ctx->record->config.label + "\" ended (" +
           (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") + "); reloading");
  // The listeners died with the process. Dropping them now, not at the next load start, keeps
  // request_close from waiting for an answer that no page can give.
  ctx->record->listeners.clear();
  // Loads directly because load_page does nothing once `page_requested` is set.
  webkit_web_view_load_uri(view, app_page_url(*ctx->core, ctx->record->config).c_str());
}

// Denies every permission a page asks for, such as camera, location or notifications. TRUE tells
// WebKit that the request has been answered.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Returning null means no new web view is made; the requested address, if there is one, is opened
// outside.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (const char* uri = webkit_uri_request_get_uri(request)) open_externally(uri);
  return nullptr;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* ctx = static_cast<Ctx*>(data);
  // TRUE tells WebKit that the message is taken care of, so the page's promise is settled through
  // `reply`, which is handed on to handle_message.
  ctx->core->handle_message(*ctx->record, value, reply);
  return TRUE;
}

// The page's top frame called window.close(), or an automation client closed the window: the
// same path as a close request from the window manager.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* ctx = static_cast<Ctx*>(data);
  ctx->core->request_close(*ctx->record);
}

// Without TRUE, GTK would go on to destroy the window even when a handler or the page had refused
// the close.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ctx = static_cast<Ctx*>(data);
  ctx->core->request_close(*ctx->record);
  return TRUE;  // the window is destroyed (or not) by request_close
}

// The event also arrives for changes other than maximizing, so the page is told only when that
// flag really flips; the minimized flag is just stored. FALSE lets GTK carry on with its own
// handling.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* ctx = static_cast<Ctx*>(data);
  bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  ctx->record->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  if (maximized != ctx->record->maximized) {
    ctx->record->maximized = maximized;
    (void)ctx->core->handle().emit_to(ctx->record->config.label, "window://maximized", {{"maximized", maximized}});
  }
  return FALSE;
}

// Connected to both focus-in and focus-out; `event->in` tells them apart. The application's
// handler is called before the page gets its event.
gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* ctx = static_cast<Ctx*>(data);
  ctx->record->focused = event->in;
  WindowEvent ev{event->in ? WindowEventKind::Focused : WindowEventKind::Unfocused};
  ctx->core->fire_window_event(ctx->record->config.label, ev);
  (void)ctx->core->handle().emit_to(ctx->record->config.label, "window://focus",
                                    {{"focused", static_cast<bool>(event->in)}});
  return FALSE;
}

// GTK sends this event for moves as well as size changes, and no earlier size is compared, so
// receivers can see the same width and height repeatedly.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* ctx = static_cast<Ctx*>(data);
  WindowEvent ev{WindowEventKind::Resized};
  ev.width = event->width;
  ev.height = event->height;
  ctx->core->fire_window_event(ctx->record->config.label, ev);
  (void)ctx->core->handle().emit_to(ctx->record->config.label, "window://resized",
                                    {{"width", event->width}, {"height", event->height}});
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<Ctx*>(data);
  AppCore* core = ctx->core;
  // The label is copied because the Destroyed event needs it after the record has been erased.
  std::string label = ctx->record->config.label;
  // Nothing may reach the record once it is gone.
  g_signal_handlers_disconnect_by_data(ctx->record->content, ctx);
  // Disconnecting by data removes every handler that was given this ctx. The view and content
  // manager may outlive this call, and a late signal would otherwise reach a freed record.
  g_signal_handlers_disconnect_by_data(ctx->record->view, ctx);
  auto& windows = core->windows;
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->get() == ctx->record) {
      // Erasing the owning pointer frees the record, so `ctx->record` must not be used below this
      // point. The loop stops at once because the iterator is no longer valid.
      windows.erase(it);
      break;
    }
  }
  WindowEvent ev{WindowEventKind::Destroyed};
  // Fired after the erase, so a handler that calls find_window with this label no longer gets the
  // dying window. Hidden windows also count in `windows`, so the main loop ends only when they are
  // gone too.
  core->fire_window_event(label, ev);
  if (core->windows.empty()) gtk_main_quit();
}

}  // namespace

// Runs the handler synchronously and passes the event by reference. That is how a handler's
// `prevent_close` gets back to request_close.
void AppCore::fire_window_event(const std::string& label, WindowEvent& event) {
  if (window_event_handler) window_event_handler(handle(), label, event);
}

// The common path for the window manager, window.close() and automation. The application's handler
// is asked first, then a listening page; if neither holds the window, it is destroyed and
// on_destroy does the clean-up.
void AppCore::request_close(WindowRecord& record) {
  WindowEvent ev{WindowEventKind::CloseRequested};
  std::string label = record.config.label;
  fire_window_event(label, ev);
  if (ev.prevent_close) return;
  // Looked up again by the copied label because the handler may have destroyed the window, which
  // leaves `record` dangling.
  auto* still = find_window(label);
  if (!still) return;
  // A page that listens gets to confirm (the close guard); a page without a listener, or whose
  // web process is gone, cannot keep the window open.
  if (window_listens(label, "window://close-requested") && still->page_alive) {
    (void)handle().emit_to(label, "window://close-requested", json::object());
    return;
  }
  gtk_widget_destroy(still->window);
}

// Builds the content manager, then the view, then the GTK window, and connects the handlers before
// any page is loaded. The record joins `windows` only at the end, so find_window cannot see it
// earlier.
void AppCore::create_window(const WindowConfig& wc) {
  auto record = std::make_unique<WindowRecord>();
  record->config = wc;
  // The raw record pointer stays good after the unique_ptr is moved into `windows`, since the
  // record itself does not move in memory.
  auto* ctx = new Ctx{this, record.get()};

  record->content = webkit_user_content_manager_new();
  std::string bootstrap = bootstrap_for(wc);
  // Runs before any script of the page, and only in the top frame, so a local web server shown in
  // a frame does not receive the bootstrap.
  WebKitUserScript* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(record->content, script);
  webkit_user_script_unref(script);
  // The stacks come from the embedded page; a page from the development server has its own.
  if (!config.dev_server_url && font_stacks.valid() && !font_stacks.get().empty()) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(font_stacks.get().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(record->content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  // The name here must equal the detail after "::" in the signal below. Both are set up before the
  // view exists, so no page can post a message too early.
  webkit_user_content_manager_register_script_message_handler_with_reply(record->content, "halvexIpc", nullptr);
  g_signal_connect(record->content, "script-message-with-reply-received::halvexIpc", G_CALLBACK(on_script_message),
                   ctx);

  // g_object_new is variadic and reads this property as an int-sized gboolean, to which a bool
  // promotes. The context, content manager and automation flag can be set only at construction.
  bool automated = automation;
  record->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              record->content, "is-controlled-by-automation", automated, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(record->view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  // GDK wants channels from 0 to 1, so a byte of 51 becomes 0.2.
  GdkRGBA bg{wc.background[0] / 255.0, wc.background[1] / 255.0, wc.background[2] / 255.0, wc.background[3] / 255.0};
  webkit_web_view_set_background_color(record->view, &bg);

  g_signal_connect(record->view, "decide-policy", G_CALLBACK(on_decide_policy), ctx);
  g_signal_connect(record->view, "load-changed", G_CALLBACK(on_load_changed), ctx);
  g_signal_connect(record->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), ctx);
  g_signal_connect(record->view, "permission-request", G_CALLBACK(on_permission_request), ctx);
  g_signal_connect(record->view, "create", G_CALLBACK(on_create), ctx);
  g_signal_connect(record->view, "close", G_CALLBACK(on_view_close), ctx);

  record->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(record->window);
  gtk_window_set_title(win, wc.title.c_str());
  gtk_window_set_default_size(win, wc.width, wc.height);
  if (wc.min_width > 0 || wc.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = wc.min_width;
    hints.min_height = wc.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (wc.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(win, wc.decorations);
  gtk_window_set_resizable(win, TRUE);
  gtk_window_set_accept_focus(win, TRUE);
  gtk_window_set_focus_on_map(win, TRUE);
  // With channels from 0 to 255 the longest text is 53 characters, well within the buffer. The
  // provider is added to the window's own style context and does not style its children.
  char css[160];
  snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", wc.background[0], wc.background[1],
           wc.background[2], wc.background[3] / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(record->window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  // Anything but exactly 4096 bytes, which is 32 by 32 pixels of RGBA, is skipped, because the
  // pixbuf below reads 32 rows of 128 bytes. GTK and the pixbuf keep their own references, so both
  // are released here.
  if (config.window_icon_rgba.size() == 32 * 32 * 4) {
    GBytes* bytes = g_bytes_new(config.window_icon_rgba.data(), config.window_icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }
  gtk_container_add(GTK_CONTAINER(record->window), GTK_WIDGET(record->view));
  g_signal_connect(record->window, "delete-event", G_CALLBACK(on_delete_event), ctx);
  g_signal_connect(record->window, "window-state-event", G_CALLBACK(on_window_state), ctx);
  g_signal_connect(record->window, "focus-in-event", G_CALLBACK(on_focus), ctx);
  g_signal_connect(record->window, "focus-out-event", G_CALLBACK(on_focus), ctx);
  g_signal_connect(record->window, "configure-event", G_CALLBACK(on_configure), ctx);
  // The closure's destroy function frees ctx. It is tied to the "destroy" handler because that
  // handler is the last user of ctx, having already cut off the view and content manager.
  g_signal_connect_data(
      record->window, "destroy", G_CALLBACK(on_destroy), ctx,
      [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); }, G_CONNECT_DEFAULT);

  // Only a window that is both hidden and marked load_on_demand is left without a page; it waits
  // for a later load_page call.
  if (!wc.load_on_demand || wc.visible) load_page(*record);
  if (wc.visible) {
    gtk_widget_show_all(record->window);
  } else {
    // A hidden window's page still loads and runs.
    gtk_widget_show(GTK_WIDGET(record->view));
  }
  windows.push_back(std::move(record));
}

// Starts the first load once; later calls do nothing, so callers need not know whether the page
// was already requested.
void AppCore::load_page(WindowRecord& record) {
  if (record.page_requested) return;
  record.page_requested = true;
  webkit_web_view_load_uri(record.view, app_page_url(*this, record.config).c_str());
}

void AppCore::create_windows() {
  for (const auto& wc : config.windows) create_window(wc);
}

// Returns a borrowed pointer, or null when no window has the label. It becomes invalid once
// on_destroy erases the record, so don't keep it across calls that may close windows.
WindowRecord* AppCore::find_window(const std::string& label) {
  for (auto& r : windows)
    if (r->config.label == label) return r.get();
  return nullptr;
}

WindowRecord* AppCore::find_window(WebKitWebView* view) {
  for (auto& r : windows)
    if (r->view == view) return r.get();
  return nullptr;
}

}  // namespace halvex::fw
