#pragma once
// Reading the coding CLI's standard output: one JSON object per line. Lines that are not such an
// object (banners, blank lines, progress text) are dropped; of a "result" line the runner needs
// whether it reports an error and its text.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvex::thread {

// Error texts taken from the CLI are cut to this many characters (code points).
inline constexpr size_t kErrorTextChars = 600;
// A single line longer than this is dropped, so a stream without line feeds cannot exhaust memory.
inline constexpr size_t kMaxLineBytes = 64u << 20;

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

// Reads `fd` to its end through an 8 KiB buffer and hands over each line without its line feed
// (the last one also without one). Stops at end of stream, at a read error, or when `on_line`
// answers false.
void read_lines(int fd, const std::function<bool(std::string_view line)>& on_line);

}  // namespace halvex::thread
