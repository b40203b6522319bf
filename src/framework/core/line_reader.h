#pragma once
// Reading a child's output line by line through an 8 KiB buffer, with a cap on a single line so a
// stream without line feeds cannot exhaust memory.
#include <cstddef>
#include <functional>
#include <string_view>

namespace halvex {

// Reads `fd` to its end and hands over each line without its line feed (the last one also without
// one). A line longer than `max_line_bytes` is dropped whole. Stops at end of stream, at a read
// error, or when `on_line` answers false. Does not close `fd`.
void read_lines(int fd, size_t max_line_bytes, const std::function<bool(std::string_view line)>& on_line);

}  // namespace halvex
