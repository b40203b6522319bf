/*
 * Assembles the desktop application and drives it from start to exit. The builder collects
 * plugins, states and hooks, and build() moves most of them into one shared AppCore, which the App
 * and every AppHandle then hold together. Work from other threads reaches GTK through the core's
 * main queue: a post schedules an idle callback, the callback drains the queue, and the events
 * gathered by then are flushed. run() creates the windows, enters the GTK loop, and afterwards
 * drains the queue before plugins, exit handler and runtime are wound down in that order.
 */
#include "framework/gtk/app.h"

#include <cstdlib>

#include "framework/core/app_paths.h"
#include "framework/core/assets.h"
#include "framework/core/font_stacks.h"
#include "framework/core/log.h"
#include "framework/core/random.h"
#include "framework/gtk/app_core.h"
#include "framework/gtk/installed_fonts.h"
#include "framework/gtk/plugins.h"

namespace halvex::fw {
namespace {

// One idle source serves one wake-up and then removes itself; the queue's wake function adds a new
// one when it is called again.
gboolean drain_main_queue(gpointer data) {
  static_cast<AppCore*>(data)->main_queue->drain();
  return G_SOURCE_REMOVE;
}

// Automation drives a window that already exists instead of opening a new one: "main" if present,
// else the earliest created window still listed, or null when there is none.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  auto* main = core->find_window("main");
  if (!main && !core->windows.empty()) main = core->windows.front().get();
  return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, core->config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), core);
}

}  // namespace

// ---- AppHandle ----

const AppContext& AppHandle::context() const { return *core_->app_context; }

// Hiding leaves the window's record and page in place, so focus_window can bring it back.
bool AppHandle::hide_window(const std::string& label) const {
  auto* r = core_->find_window(label);
  if (!r) return false;
  gtk_widget_hide(r->window);
  return true;
}

bool AppHandle::focus_window(const std::string& label) const {
  auto* r = core_->find_window(label);
  if (!r) return false;
  // Must come before showing: an on-demand window may not have requested its page yet. For other
  // windows this does nothing.
  core_->load_page(*r);
  gtk_window_deiconify(GTK_WINDOW(r->window));
  gtk_widget_show_all(r->window);
  gtk_window_present_with_time(GTK_WINDOW(r->window), GDK_CURRENT_TIME);
  return true;
}

bool AppHandle::destroy_window(const std::string& label) const {
  auto* r = core_->find_window(label);
  if (!r) return false;
  // Destroys directly; GTK emits no delete-event for this, unlike a close by the user.
  gtk_widget_destroy(r->window);
  return true;
}

const AppConfig& AppHandle::config() const { return core_->config; }

// ---- App ----

int App::run(ExitHandler on_exit) {
  core_->create_windows();
  // The setup hook runs before the loop, so no invoke can be handled before it finished.
  if (core_->setup_hook) core_->setup_hook(handle());
  // Without a window nothing could end the loop by closing, so it is not entered. The check
  // follows the setup hook, which may itself destroy windows.
  if (!core_->windows.empty()) gtk_main();
  // Deliver what is still queued (answers, last events) before the exit steps.
  while (core_->main_queue->drain()) {
  }
  // Plugins and the exit handler run while the runtime is still up, so they may still use it.
  for (auto& p : core_->plugins) p->exiting(handle());
  if (on_exit) on_exit(handle());
  core_->runtime->shutdown();
  return 0;
}

// ---- AppBuilder ----

AppBuilder::AppBuilder() = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}
// A later call replaces the handler, as with the window event and setup hooks; plugins and init
// scripts accumulate instead.
AppBuilder& AppBuilder::invoke_handler(CommandHandler h) {
  handler_ = std::move(h);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler h) {
  window_events_ = std::move(h);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook h) {
  setup_ = std::move(h);
  return *this;
}
AppBuilder& AppBuilder::init_script(std::string s) {
  init_scripts_.push_back(std::move(s));
  return *this;
}

// Meant to be called once per builder: past the GTK check the handlers are moved out, so even a
// failed build leaves them empty.
Result<App> AppBuilder::build(AppConfig config) {
  auto font_stacks = std::async(std::launch::async, [] {
                       return fonts::page_font_stack_override(assets::embedded_table(), font_family_may_match);
                     }).share();
  // Returning here still waits for the font thread, because the last future of a std::async task
  // blocks when destroyed.
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialize GTK (is a display available?)");
  auto core = std::make_shared<AppCore>();
  core->font_stacks = std::move(font_stacks);
  core->config = std::move(config);
  core->command_handler = std::move(handler_);
  core->window_event_handler = std::move(window_events_);
  core->setup_hook = std::move(setup_);
  core->init_scripts = std::move(init_scripts_);
  // The queue belongs to the core, so its callbacks take a raw pointer; a shared one would form a
  // cycle and keep the core alive forever.
  AppCore* raw = core.get();
  core->main_queue =
      std::make_shared<MainQueue>([raw] { g_idle_add_full(G_PRIORITY_DEFAULT, drain_main_queue, raw, nullptr); });
  core->main_queue->on_after_drain([raw] { raw->flush_events(); });
  core->runtime = std::make_shared<Runtime>();
  // Contexts can be held by workers and the core stores one itself, hence the weak pointer: an
  // event sent after the core is gone is dropped.
  std::weak_ptr<AppCore> weak = core;
  core->app_context.emplace(AppContext::Parts{
      .identifier = core->config.identifier,
      .deliver =
          [weak](const std::string& label, const std::string& event, ordered_json payload) {
            if (auto owner = weak.lock()) owner->post_event(label, event, payload);
          },
      .deliver_text =
          [weak](const std::string& label, const std::string& event, std::string payload_json) {
            if (auto owner = weak.lock()) owner->post_event_text(label, event, std::move(payload_json));
          },
      .deliver_bytes =
          [weak](const std::string& label, const std::string& event, std::string head_json, std::string key,
                 std::string utf8) {
            if (auto owner = weak.lock())
              owner->post_event_with_text(label, event, std::move(head_json), std::move(key), std::move(utf8));
          },
      .main_queue = core->main_queue,
      .runtime = core->runtime,
  });

  auto key = os_random_bytes(32);
  if (!key) return fail("couldn't create the invoke key: " + key.error());
  // Base64url is plain ASCII, so the key's byte count equals its UTF-16 length, which
  // handle_message uses as the limit when reading the page's key.
  core->invoke_key = base64url_encode(key->data(), key->size());

  // One shared context with persistent website data, so local storage survives restarts and both
  // windows see the same storage.
  auto data_dir = halvex::app_data_dir(core->config.identifier);
  if (!data_dir) return fail(data_dir.error());
  std::string data = (*data_dir / "webview").string();
  std::string cache = halvex::app_cache_dir(core->config.identifier).string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  core->context = webkit_web_context_new_with_website_data_manager(manager);
  // The web context holds its own reference to the manager.
  g_object_unref(manager);
  webkit_web_context_set_cache_model(core->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  core->register_scheme();

  const char* automation = std::getenv("HALVEX_AUTOMATION");
  // Only the exact value "1" turns automation on; "true" or "0" leaves it off.
  core->automation = automation && std::string(automation) == "1";
  if (core->automation) {
    webkit_web_context_set_automation_allowed(core->context, TRUE);
    g_signal_connect(core->context, "automation-started", G_CALLBACK(on_automation_started), raw);
  }

  // route() picks the first plugin whose name matches, so on a name clash the event plugin wins
  // over those added by the builder.
  core->plugins.push_back(make_event_plugin());
  for (auto& p : plugins_) core->plugins.push_back(std::move(p));
  // States are registered before any plugin's init, so init can already look them up.
  for (auto& register_state : states_) register_state(*core->app_context);
  AppHandle handle(core);
  for (auto& p : core->plugins) p->init(handle);
  return App(core);
}

}  // namespace halvex::fw
