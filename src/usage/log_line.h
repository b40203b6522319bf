#pragma once
// One line of a session log turned into at most one counted record.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvex::usage {

struct LogRecord {
  std::string bucket;               // "{day}|{model}"
  std::string key;                  // "{message id}|{requestId}", empty when the message has no id
  std::array<int64_t, 4> counts{};  // input, output, cache creation, cache read
};

// Bytes that must be readable after a line handed to `LineParser::parse` (the fast JSON parser
// reads ahead in blocks; the content of those bytes does not matter).
inline constexpr size_t kLinePadding = 64;

// Parses log lines; one per thread (it keeps its parser's buffers between lines).
class LineParser {
 public:
  LineParser();
  ~LineParser();
  LineParser(const LineParser&) = delete;
  LineParser& operator=(const LineParser&) = delete;

  // Any line that is not valid JSON, lacks the usage object, a model or a proper timestamp, or
  // counts no tokens gives nothing. `line` must be followed by `kLinePadding` readable bytes.
  std::optional<LogRecord> parse(std::string_view line);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvex::usage
