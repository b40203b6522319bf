#pragma once
// One page of a text file, computed while the file streams past: lines before the page are only
// counted, the page itself (at most 5,200 characters) is decoded and kept, and the rest is only
// counted again. Memory stays at one page whatever the file's size.
#include <cstdint>
#include <string>
#include <string_view>

#include "local_agent/tools.h"

namespace halvex::local_agent {

inline constexpr uint64_t kPageChars = 5200;
inline constexpr uint64_t kDefaultPageLines = 200;
inline constexpr uint64_t kMaxPageLines = 300;

struct PageRequest {
  uint64_t start_line = 1;    // 1-based
  uint64_t start_column = 1;  // 1-based character position in start_line
  uint64_t max_lines = kDefaultPageLines;
};

class PageScanner {
 public:
  explicit PageScanner(PageRequest request);

  // The file's bytes, in order, in pieces of any size.
  void feed(std::string_view bytes);
  // The Read answer once every byte was fed.
  ToolOutcome finish();

 private:
  enum class Phase { Before, Skipping, Taking, Full, Done, PastLineEnd };

  void scan_before(std::string_view bytes);
  void take_decoded(std::string_view bytes, bool at_end);
  void take_char(std::string_view ch);

  PageRequest request_;
  Phase phase_ = Phase::Before;
  uint64_t newlines_ = 0;  // line feeds in the whole file
  uint64_t bytes_ = 0;
  char last_byte_ = 0;
  uint64_t line_ = 1;     // the line the page scan is in
  std::string carry_;     // an unfinished UTF-8 sequence held back between pieces
  uint64_t skipped_ = 0;  // characters skipped at the start of start_line
  uint64_t column_ = 0;   // characters of the current line seen so far
  uint64_t chars_left_ = kPageChars;
  uint64_t lines_taken_ = 0;
  uint64_t cursor_line_ = 0, cursor_column_ = 1;
  std::string page_;
};

}  // namespace halvex::local_agent
