#include "thread/stream_lines.h"

#include "framework/core/json_read.h"
#include "framework/core/json_tokens.h"
#include "framework/core/text.h"

namespace halvex::thread {
namespace {

// Checks one JSON text and notes the top-level members the runner reads, without building a
// document: lines are forwarded as their own text, and most of a line is long strings that only
// need to be checked. The input is valid UTF-8 already, and its nesting was checked: the recursion
// below is bounded by it.
class TopLevelScan {
 public:
  TopLevelScan(std::string_view text, StreamLine& out) : t_(text), out_(out) {}

  bool object_text() {
    t_.skip_space();
    if (!object(1)) return false;
    t_.skip_space();
    return t_.at_end();
  }

 private:
  enum class Member { Other, Type, IsError, Result };

  bool object(int depth) {
    if (!t_.take('{')) return false;
    t_.skip_space();
    if (t_.take('}')) return true;
    for (;;) {
      t_.skip_space();
      std::string key;
      if (!t_.string(depth == 1 ? &key : nullptr)) return false;
      t_.skip_space();
      if (!t_.take(':')) return false;
      t_.skip_space();
      Member member = Member::Other;
      if (depth == 1) {
        if (key == "type")
          member = Member::Type;
        else if (key == "is_error")
          member = Member::IsError;
        else if (key == "result")
          member = Member::Result;
      }
      if (!value(depth, member)) return false;
      t_.skip_space();
      if (t_.take('}')) return true;
      if (!t_.take(',')) return false;
    }
  }

  bool array(int depth) {
    if (!t_.take('[')) return false;
    t_.skip_space();
    if (t_.take(']')) return true;
    for (;;) {
      t_.skip_space();
      if (!value(depth, Member::Other)) return false;
      t_.skip_space();
      if (t_.take(']')) return true;
      if (!t_.take(',')) return false;
    }
  }

  // A value at `depth` (the depth of its container). A later member of the same name replaces
  // what an earlier one said.
  bool value(int depth, Member member) {
    if (t_.at_end()) return false;
    if (member == Member::Type) out_.is_result = false;
    if (member == Member::IsError) out_.is_error = false;
    if (member == Member::Result) out_.result.reset();
    switch (t_.peek()) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        if (member == Member::Other) return t_.string(nullptr);
        std::string text;
        if (!t_.string(&text)) return false;
        if (member == Member::Type) out_.is_result = text == "result";
        if (member == Member::Result) out_.result = std::move(text);
        return true;
      }
      case 't':
        if (!t_.literal("true")) return false;
        if (member == Member::IsError) out_.is_error = true;
        return true;
      case 'f': return t_.literal("false");
      case 'n': return t_.literal("null");
      default: return t_.number();
    }
  }

  JsonTokens t_;
  StreamLine& out_;
};

}  // namespace

std::optional<StreamLine> parse_stream_line(std::string_view raw) {
  std::string text = utf8_lossy(raw);
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || trimmed.front() != '{' || json_nesting_exceeds(trimmed)) return std::nullopt;
  StreamLine line;
  if (!TopLevelScan(trimmed, line).object_text()) return std::nullopt;
  if (trimmed.size() == text.size())
    line.json_text = std::move(text);
  else
    line.json_text.assign(trimmed);
  return line;
}

void note_result(ResultState& state, const StreamLine& line) {
  if (!line.is_result) return;
  state.result_seen = true;
  if (line.is_error)
    state.error = first_chars(line.result ? *line.result : "The agent reported an error.", kErrorTextChars);
}

std::string first_chars(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t seen = 0; i < text.size() && seen < count; ++seen) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

}  // namespace halvex::thread
