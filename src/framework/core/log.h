#pragma once
#include <string_view>

namespace halvex {

// Writes one whole line to standard error with a single write(2), so lines from different threads
// never interleave. A missing trailing newline is added.
void log_line(std::string_view line);

}  // namespace halvex
