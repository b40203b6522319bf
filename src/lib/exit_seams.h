#pragma once
// Calls into modules that the exit steps need but that are wired in separately.
#include "lib/shell_handle.h"

namespace halvex {

// Ends every terminal session (their shells and CLIs get their end before anything else stops).
void stop_all_terminals_at_exit(const ShellHandle& app);

}  // namespace halvex
