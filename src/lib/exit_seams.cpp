#include "lib/exit_seams.h"

namespace halvex {

void stop_all_terminals_at_exit(const ShellHandle&) {}

}  // namespace halvex
