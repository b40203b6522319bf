#pragma once
// How the two windows live and die, how the process ends, and how a second launch brings the
// running instance forward.
#include <string>
#include <vector>

#include "lib/shell_handle.h"

namespace halvex {

// What a window event asks of the windows: "snip" is only hidden when asked to close;
// destroying "main" destroys "snip" too.
struct WindowEventAction {
  bool prevent_close = false;
  bool hide_snip = false;
  bool destroy_snip = false;
  // The main page is loading anew: the terminals the old page started have no pane any more.
  bool end_terminals = false;
};
WindowEventAction window_event_action(const std::string& label, fw::WindowEventKind kind);

void handle_window_event(const ShellHandle& app, const std::string& label, fw::WindowEvent& event);

// The exit event: the exit steps (exit_steps.h).
void handle_run_event(const ShellHandle& app);

// The single-instance callback: restores, shows and focuses "main". The second launch's
// arguments and folder are accepted and never used.
void focus_main_window(const ShellHandle& app, const std::vector<std::string>& argv, const std::string& cwd);

// SIGTERM, SIGINT and SIGHUP end the application the way closing "main" does, so the exit steps
// still run.
void install_exit_signals(const ShellHandle& app);

}  // namespace halvex
