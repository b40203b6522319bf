#include "framework/core/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace halvex {

void read_lines(int fd, size_t max_line_bytes, const std::function<bool(std::string_view line)>& on_line) {
  char buffer[8192];
  std::string pending;
  bool oversized = false;  // dropping the rest of a line past the cap
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<size_t>(n));
    while (!chunk.empty()) {
      size_t newline = chunk.find('\n');
      std::string_view segment = chunk.substr(0, newline);
      if (!oversized && pending.size() + segment.size() > max_line_bytes) {
        oversized = true;
        pending.clear();
        pending.shrink_to_fit();
      }
      if (newline == std::string_view::npos) {
        if (!oversized) pending.append(segment);
        break;
      }
      chunk.remove_prefix(newline + 1);
      if (oversized) {
        oversized = false;
        continue;
      }
      bool go_on;
      if (pending.empty()) {
        go_on = on_line(segment);
      } else {
        pending.append(segment);
        go_on = on_line(pending);
        pending.clear();
      }
      if (!go_on) return;
    }
  }
  if (!pending.empty() && !oversized) on_line(pending);
}

}  // namespace halvex
