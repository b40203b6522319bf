#pragma once
// Reads the lines a session log gained since its cursor, in bounded chunks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "usage/log_line.h"

namespace halvex::usage {

struct LogRead {
  bool ok = false;      // false: the file could not be opened, measured, positioned or read
  uint64_t cursor = 0;  // the end of the last complete line read
  std::vector<LogRecord> records;
};

// One per thread: it keeps its read buffer and parser from one log to the next.
class LogReader {
 public:
  // Reads `path` from `cursor` (from 0 when the file is now shorter) up to its last line feed and
  // parses every complete line. Memory stays at one chunk plus the longest line.
  LogRead read(const std::string& path, uint64_t cursor);

 private:
  void reserve(size_t wanted);

  LineParser parser_;
  std::unique_ptr<char[]> buffer_;  // `capacity_` bytes plus the parser's read-ahead padding
  size_t capacity_ = 0;
  size_t size_ = 0;  // bytes held: the unfinished line carried between reads
};

}  // namespace halvex::usage
