#pragma once
// Reads the lines a session log gained since its cursor, in bounded chunks.
#include <cstdint>
#include <string>
#include <vector>

#include "usage/log_line.h"

namespace halvex::usage {

struct LogRead {
  bool ok = false;          // false: the file could not be opened, measured, positioned or read
  uint64_t cursor = 0;      // the end of the last complete line read
  std::vector<LogRecord> records;
};

// Reads `path` from `cursor` (from 0 when the file is now shorter) up to its last line feed and
// parses every complete line. Memory stays at one chunk plus the longest line.
LogRead read_log(const std::string& path, uint64_t cursor, LineParser& parser);

}  // namespace halvex::usage
