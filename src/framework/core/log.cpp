#include "framework/core/log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace halvex {

void log_line(std::string_view line) {
  std::string whole(line);
  if (whole.empty() || whole.back() != '\n') whole.push_back('\n');
  const char* p = whole.data();
  size_t left = whole.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace halvex
