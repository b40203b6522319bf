#include "lib/window_events.h"

#include <glib-unix.h>
#include <signal.h>

#include "lib/exit_steps.h"
#include "terminal/terminal_manager.h"

namespace halvex {
namespace {

gboolean on_exit_signal(gpointer data) {
  const auto& app = *static_cast<const ShellHandle*>(data);
  if (!app.destroy_window("main")) app.destroy_window("snip");
  return G_SOURCE_CONTINUE;
}

}  // namespace

WindowEventAction window_event_action(const std::string& label, fw::WindowEventKind kind) {
  if (label == "snip" && kind == fw::WindowEventKind::CloseRequested) return {.prevent_close = true, .hide_snip = true};
  if (label == "main" && kind == fw::WindowEventKind::Destroyed) return {.destroy_snip = true};
  if (label == "main" && kind == fw::WindowEventKind::PageLoading) return {.end_terminals = true};
  return {};
}

void handle_window_event(const ShellHandle& app, const std::string& label, fw::WindowEvent& event) {
  auto action = window_event_action(label, event.kind);
  event.prevent_close = action.prevent_close;
  if (action.hide_snip) app.hide_window("snip");
  if (action.destroy_snip) app.destroy_window("snip");
  if (action.end_terminals) {
    if (auto terminals = app.state<terminal::TerminalManager>()) terminals->kill_all();
  }
}

void handle_run_event(const ShellHandle& app) { run_exit_steps(app.context()); }

void focus_main_window(const ShellHandle& app, const std::vector<std::string>&, const std::string&) {
  app.focus_window("main");
}

void install_exit_signals(const ShellHandle& app) {
  // Lives as long as the process, like the signal sources.
  auto* handle = new ShellHandle(app);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_exit_signal, handle);
}

}  // namespace halvex
