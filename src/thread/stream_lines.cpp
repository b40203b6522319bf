#include "thread/stream_lines.h"

#include <cstdint>

#include "framework/core/line_reader.h"
#include "framework/core/text.h"

namespace halvex::thread {
namespace {

// Checks one JSON text and notes the top-level members the runner reads, without building a
// document: lines are forwarded as their own text, and most of a line is long strings that only
// need to be checked. The input is valid UTF-8 already.
class TopLevelScan {
 public:
  TopLevelScan(std::string_view text, StreamLine& out) : p_(text.data()), end_(text.data() + text.size()), out_(out) {}

  bool object_text() {
    skip_space();
    if (!object(1)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  enum class Member { Other, Type, IsError, Result };

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool take(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  bool object(int depth) {
    if (depth > kMaxJsonDepth || !take('{')) return false;
    skip_space();
    if (take('}')) return true;
    for (;;) {
      skip_space();
      std::string key;
      if (!string(depth == 1 ? &key : nullptr)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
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
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool array(int depth) {
    if (depth > kMaxJsonDepth || !take('[')) return false;
    skip_space();
    if (take(']')) return true;
    for (;;) {
      skip_space();
      if (!value(depth, Member::Other)) return false;
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // A value at `depth` (the depth of its container). A later member of the same name replaces
  // what an earlier one said.
  bool value(int depth, Member member) {
    if (p_ == end_) return false;
    if (member == Member::Type) out_.is_result = false;
    if (member == Member::IsError) out_.is_error = false;
    if (member == Member::Result) out_.result.reset();
    switch (*p_) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        if (member == Member::Other) return string(nullptr);
        std::string text;
        if (!string(&text)) return false;
        if (member == Member::Type) out_.is_result = text == "result";
        if (member == Member::Result) out_.result = std::move(text);
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        if (member == Member::IsError) out_.is_error = true;
        return true;
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool digits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > start;
  }

  bool number() {
    take('-');
    if (take('0')) {
      // no further integer digits after a leading zero
    } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
      digits();
    } else {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool hex4(uint32_t& code) {
    if (end_ - p_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      char c = *p_;
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  static void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A string; its decoded text goes to `text` when one is given.
  bool string(std::string* text) {
    if (!take('"')) return false;
    for (;;) {
      const char* run = p_;
      while (p_ < end_) {
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++p_;
      }
      if (text) text->append(run, p_);
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_++ == '"') return true;
      if (p_ == end_) return false;
      char escape = *p_++;
      uint32_t code = 0;
      switch (escape) {
        case '"': code = '"'; break;
        case '\\': code = '\\'; break;
        case '/': code = '/'; break;
        case 'b': code = '\b'; break;
        case 'f': code = '\f'; break;
        case 'n': code = '\n'; break;
        case 'r': code = '\r'; break;
        case 't': code = '\t'; break;
        case 'u':
          if (!hex4(code)) return false;
          if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate cannot come first
          if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          break;
        default: return false;
      }
      if (text) append_utf8(*text, code);
    }
  }

  const char* p_;
  const char* end_;
  StreamLine& out_;
};

}  // namespace

std::optional<StreamLine> parse_stream_line(std::string_view raw) {
  std::string text = utf8_lossy(raw);
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || trimmed.front() != '{') return std::nullopt;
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

void read_lines(int fd, const std::function<bool(std::string_view line)>& on_line) {
  halvex::read_lines(fd, kMaxLineBytes, on_line);
}

}  // namespace halvex::thread
