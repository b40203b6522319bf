#pragma once
// How the two windows live and die, how the process ends, and how a second launch brings the
// running instance forward.
#include <string>
#include <vector>

#include "lib/shell_handle.h"

namespace halvex {

// "snip" is only hidden when asked to close; destroying "main" destroys "snip" too.
void handle_window_event(const ShellHandle& app, const std::string& label, fw::WindowEvent& event);

// The exit event: stops, in order, the terminals, the sidecar child, the microphone capture and
// the speech-to-text engine. States that are not registered are skipped.
void handle_run_event(const ShellHandle& app);

// The single-instance callback: restores, shows and focuses "main". The second launch's
// arguments and folder are accepted and never used.
void focus_main_window(const ShellHandle& app, const std::vector<std::string>& argv, const std::string& cwd);

// SIGTERM, SIGINT and SIGHUP end the application the way closing "main" does, so the exit steps
// still run.
void install_exit_signals(const ShellHandle& app);

}  // namespace halvex
