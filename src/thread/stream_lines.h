#pragma once
// Reading the coding CLI's standard output: one JSON object per line. Lines that are not such an
// object (banners, blank lines, progress text) are dropped; of a "result" line the runner needs
// whether it reports an error and its text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvex::thread {

// Error texts taken from the CLI are cut to this many characters (code points).
inline constexpr size_t kErrorTextChars = 600;

struct StreamLine {
  std::string json_text;              // the object's text: valid UTF-8, trimmed
  bool is_result = false;             // `type` is "result"
  bool is_error = false;              // `is_error` is true
  std::optional<std::string> result;  // `result` when it is a string
};

// Decodes the line as UTF-8 with invalid sequences replaced, trims it, and keeps it only when it
// begins with "{" and is one JSON value nested no deeper than kMaxJsonDepth (deeper lines could
// not be read by the page they are forwarded to).
std::optional<StreamLine> parse_stream_line(std::string_view raw);

// What the runner records of the result lines it has seen.
struct ResultState {
  bool result_seen = false;
  std::optional<std::string> error;
};

// A later error result replaces an earlier one; a result without `is_error` true leaves it alone.
void note_result(ResultState& state, const StreamLine& line);

// The first `count` characters (code points) of valid UTF-8 text.
std::string first_chars(std::string_view text, size_t count);

}  // namespace halvex::thread
