#include "lib/window_events.h"

#include <glib-unix.h>
#include <signal.h>

#include "agent/capture.h"
#include "agent/engine.h"
#include "halvexos/sidecar.h"
#include "lib/exit_seams.h"

namespace halvex {
namespace {

gboolean on_exit_signal(gpointer data) {
  const auto& app = *static_cast<const ShellHandle*>(data);
  if (!app.destroy_window("main")) app.destroy_window("snip");
  return G_SOURCE_CONTINUE;
}

}  // namespace

void handle_window_event(const ShellHandle& app, const std::string& label, fw::WindowEvent& event) {
  if (label == "snip" && event.kind == fw::WindowEventKind::CloseRequested) {
    event.prevent_close = true;
    app.hide_window("snip");
  } else if (label == "main" && event.kind == fw::WindowEventKind::Destroyed) {
    app.destroy_window("snip");
  }
}

void handle_run_event(const ShellHandle& app) {
  stop_all_terminals_at_exit(app);
  if (auto sidecar = app.state<SidecarState>()) kill_sidecar_child(*sidecar);
  if (auto capture = app.state<Capture>()) stop_capture(*capture);
  if (auto engine = app.state<Engine>()) shutdown_engine(*engine);
}

void focus_main_window(const ShellHandle& app, const std::vector<std::string>&, const std::string&) {
  app.focus_window("main");
}

void install_exit_signals(const ShellHandle& app) {
  // Lives as long as the process, like the signal sources.
  auto* handle = new ShellHandle(app);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_exit_signal, handle);
}

}  // namespace halvex
