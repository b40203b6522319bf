#include "local_inference/chunk_scan.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace halvex::local_inference {
namespace {

// Where in the chunk a value sits, as far as the facts care.
enum class At { Other, Root, Choices, FirstChoice, Delta, Content, Reasoning, Finish };

constexpr int kDepthLimit = 200;

class Scanner {
 public:
  Scanner(std::string_view text, ChunkFacts& facts) : p_(text.data()), end_(text.data() + text.size()), f_(facts) {}

  ChunkScan run() {
    skip_space();
    if (!value(At::Root)) return too_deep_ ? ChunkScan::TooDeep : ChunkScan::Invalid;
    skip_space();
    return p_ == end_ ? ChunkScan::Read : ChunkScan::Invalid;
  }

 private:
  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // A later value at the same place replaces what an earlier one said.
  void forget(At at) {
    switch (at) {
      case At::Choices:
      case At::FirstChoice: f_.finish_reason.reset(); [[fallthrough]];
      case At::Delta:
        f_.content.reset();
        f_.reasoning_is_string = false;
        break;
      case At::Content: f_.content.reset(); break;
      case At::Reasoning: f_.reasoning_is_string = false; break;
      case At::Finish: f_.finish_reason.reset(); break;
      default: break;
    }
  }

  bool value(At at) {
    if (p_ >= end_) return false;
    forget(at);
    switch (*p_) {
      case '{': return object(at);
      case '[': return array(at);
      case '"': {
        std::string* into = nullptr;
        if (at == At::Content)
          into = &f_.content.emplace();
        else if (at == At::Finish)
          into = &f_.finish_reason.emplace();
        if (at == At::Reasoning) f_.reasoning_is_string = true;
        return string(into);
      }
      case 't': return literal("true");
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

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number() {
    const char* start = p_;
    bool plain_integer = true;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ >= end_) return false;
    if (*p_ == '0')
      ++p_;
    else if (digit(*p_))
      while (p_ < end_ && digit(*p_)) ++p_;
    else
      return false;
    if (p_ < end_ && *p_ == '.') {
      plain_integer = false;
      ++p_;
      if (p_ >= end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      plain_integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    // A document parser refuses a number too large for a double; only long or floating numbers
    // can be, so only they are converted.
    if (!plain_integer || p_ - start > 19) {
      std::string text(start, p_);
      if (!std::isfinite(std::strtod(text.c_str(), nullptr))) return false;
    }
    return true;
  }

  bool hex4(uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      out <<= 4;
      if (digit(c))
        out |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  static void put_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xc0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xe0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      s += static_cast<char>(0xf0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  // Reads a string starting at its opening quote; decodes it into `into` when given.
  bool string(std::string* into) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
      if (into) into->append(run, p_);
      if (p_ >= end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      ++p_;  // the backslash
      if (p_ >= end_) return false;
      char e = *p_++;
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xdc00 && cp <= 0xdfff) return false;
          if (cp >= 0xd800 && cp <= 0xdbff) {
            uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          }
          if (into) put_utf8(*into, cp);
          continue;
        }
        default: return false;
      }
      if (into) *into += plain;
    }
  }

  static At member_place(At parent, std::string_view key) {
    switch (parent) {
      case At::Root: return key == "choices" ? At::Choices : At::Other;
      case At::Choices: return key == "0" ? At::FirstChoice : At::Other;
      case At::FirstChoice: return key == "delta" ? At::Delta : key == "finish_reason" ? At::Finish : At::Other;
      case At::Delta: return key == "content" ? At::Content : key == "reasoning_content" ? At::Reasoning : At::Other;
      default: return At::Other;
    }
  }

  bool enter() {
    if (++depth_ > kDepthLimit) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  bool object(At at) {
    if (!enter()) return false;
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      --depth_;
      return true;
    }
    std::string key;
    for (;;) {
      if (p_ >= end_ || *p_ != '"') return false;
      key.clear();
      if (!string(at == At::Other ? nullptr : &key)) return false;
      skip_space();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      if (at == At::Root && key == "error") f_.has_error = true;
      if (!value(at == At::Other ? At::Other : member_place(at, key))) return false;
      skip_space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        --depth_;
        return true;
      }
      return false;
    }
  }

  bool array(At at) {
    if (!enter()) return false;
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      --depth_;
      return true;
    }
    for (size_t index = 0;; ++index) {
      if (!value(at == At::Choices && index == 0 ? At::FirstChoice : At::Other)) return false;
      skip_space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        --depth_;
        return true;
      }
      return false;
    }
  }

  const char* p_;
  const char* end_;
  ChunkFacts& f_;
  int depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

ChunkScan scan_chunk(std::string_view text, ChunkFacts& facts) {
  facts = {};
  return Scanner(text, facts).run();
}

}  // namespace halvex::local_inference
