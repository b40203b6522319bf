#include "local_agent/page_scanner.h"

#include <algorithm>
#include <cstring>

#include "framework/core/text.h"
#include "local_agent/tool_text.h"

namespace halvex::local_agent {
namespace {

// The C library's memchr is vectorised; a plain counting loop is not at the default build level.
uint64_t count_line_feeds(std::string_view bytes) {
  uint64_t count = 0;
  for (const char* at = bytes.data(); const void* hit = std::memchr(at, '\n', bytes.size() - (at - bytes.data()));) {
    ++count;
    at = static_cast<const char*>(hit) + 1;
  }
  return count;
}

}  // namespace

PageScanner::PageScanner(PageRequest request) : request_(request) {
  request_.max_lines = std::min(request_.max_lines, kMaxPageLines);
  if (request_.start_line == 1) phase_ = Phase::Skipping;
}

void PageScanner::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  const uint64_t line_feeds = count_line_feeds(bytes);
  newlines_ += line_feeds;
  bytes_ += bytes.size();
  last_byte_ = bytes.back();
  if (phase_ == Phase::Before && line_ + line_feeds < request_.start_line)
    line_ += line_feeds;  // the page is further on
  else if (phase_ == Phase::Before)
    scan_before(bytes);
  else if (phase_ == Phase::Skipping || phase_ == Phase::Taking || phase_ == Phase::Full)
    take_decoded(bytes, false);
}

// Lines before the page are counted on the raw bytes; a line feed is always one byte of its own.
void PageScanner::scan_before(std::string_view bytes) {
  while (!bytes.empty()) {
    const void* hit = std::memchr(bytes.data(), '\n', bytes.size());
    if (!hit) return;
    size_t after = static_cast<size_t>(static_cast<const char*>(hit) - bytes.data()) + 1;
    bytes.remove_prefix(after);
    if (++line_ == request_.start_line) {
      phase_ = Phase::Skipping;
      take_decoded(bytes, false);
      return;
    }
  }
}

// Decodes what can be decoded now (an unfinished sequence waits for the next piece, as a decoder
// of the whole file would see it) and walks it one character at a time.
void PageScanner::take_decoded(std::string_view bytes, bool at_end) {
  carry_.append(bytes);
  size_t complete = at_end ? carry_.size() : utf8_complete_prefix(carry_);
  std::string text = utf8_lossy(std::string_view(carry_).substr(0, complete));
  carry_.erase(0, complete);
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
    take_char(std::string_view(text).substr(i, len));
    if (phase_ == Phase::Done || phase_ == Phase::PastLineEnd) {
      carry_.clear();
      return;
    }
    i += len;
  }
}

void PageScanner::take_char(std::string_view ch) {
  ++column_;
  const bool line_feed = ch == "\n";
  if (phase_ == Phase::Skipping) {
    if (skipped_ + 1 < request_.start_column) {
      ++skipped_;
      // The line (its break included) ended before the requested column.
      if (line_feed) phase_ = Phase::PastLineEnd;
      return;
    }
    phase_ = Phase::Taking;
  }
  if (phase_ == Phase::Full) {
    // The page is full and this line goes on: the next page starts at this character.
    cursor_line_ = line_;
    cursor_column_ = column_;
    phase_ = Phase::Done;
    return;
  }
  page_.append(ch);
  --chars_left_;
  if (line_feed) {
    ++lines_taken_;
    ++line_;
    column_ = 0;
    cursor_line_ = line_;
    cursor_column_ = 1;
    if (chars_left_ == 0 || lines_taken_ == request_.max_lines) phase_ = Phase::Done;
  } else if (chars_left_ == 0) {
    phase_ = Phase::Full;
  }
}

ToolOutcome PageScanner::finish() {
  if (phase_ == Phase::Skipping || phase_ == Phase::Taking || phase_ == Phase::Full) take_decoded({}, true);
  const uint64_t total = newlines_ + (bytes_ > 0 && last_byte_ != '\n' ? 1 : 0);
  const std::string line_count = std::to_string(total) + " lines total.";
  if (request_.start_line > total)
    return ok(line_count + " End of file; no lines at or after " + std::to_string(request_.start_line) + ".");
  // The last line ran out while columns were still being skipped.
  if (phase_ == Phase::PastLineEnd || phase_ == Phase::Skipping)
    return error("start_column is past the end of line " + std::to_string(request_.start_line) + ".");
  if ((phase_ == Phase::Taking || phase_ == Phase::Full) && column_ > 0) {
    // The file's last line had no line break and fitted whole.
    cursor_line_ = line_ + 1;
    cursor_column_ = 1;
  }
  std::string tail = cursor_line_ > total
                         ? "End of file."
                         : "More content: call Read with start_line=" + std::to_string(cursor_line_) +
                               ", start_column=" + std::to_string(cursor_column_) + " for the next page.";
  return ok(line_count + " Showing from line " + std::to_string(request_.start_line) + ", column " +
            std::to_string(request_.start_column) + ":\n" + page_ + "\n[" + tail + "]");
}

}  // namespace halvex::local_agent
