#include "lib/exit_seams.h"

#include "terminal/terminal_manager.h"

namespace halvex {

void stop_all_terminals_at_exit(const ShellHandle& app) {
  if (auto terminals = app.state<terminal::TerminalManager>()) terminal::stop_all_terminals(*terminals);
}

}  // namespace halvex
