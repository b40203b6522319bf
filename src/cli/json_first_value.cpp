/*
 * Checks JSON grammar by recursive descent, without building any values, to learn where the first
 * value ends. The scanning methods share one cursor, i_, and on success leave it just past what
 * they accepted. A false answer travels up and ends the whole scan, so the cursor's place after a
 * failure does not matter. value() picks the method by the first character, and array() and
 * object() call it again for their members.
 */
#include "cli/json_first_value.h"

#include <cstdint>
#include <cstring>

#include "framework/core/json_read.h"

namespace halvex::cli {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // The recursion below is bounded by the nesting check done first.
  std::optional<size_t> first_value() {
    if (json_nesting_exceeds(s_)) return std::nullopt;
    skip_space();
    if (at_end()) return std::nullopt;
    char first = s_[i_];
    // Strings, arrays and objects carry their own closing character, but a number or literal is
    // ended only by what follows it: "12," gives 2, while "12x" gives nullopt.
    bool bare = first == '-' || is_digit(first) || first == 't' || first == 'f' || first == 'n';
    if (!value()) return std::nullopt;
    if (bare && !at_end() && !is_json_space(s_[i_]) && !std::strchr("\",:[]{}", s_[i_])) return std::nullopt;
    // Leading white space counts towards the offset: "  7 8" gives 3.
    return i_;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  // The zero returned at the end equals none of the characters the callers look for, so they can
  // compare without a bounds check.
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  void skip_space() {
    while (!at_end() && is_json_space(s_[i_])) ++i_;
  }

  bool value() {
    skip_space();
    switch (peek()) {
      case '{': return object();
      case '[': return array();
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return (peek() == '-' || is_digit(peek())) && number();
    }
  }

  bool literal(std::string_view word) {
    // Near the end substr() returns a shorter piece, so a cut-off "tru" simply compares unequal.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool digits() {
    size_t start = i_;
    while (!at_end() && is_digit(s_[i_])) ++i_;
    return i_ > start;
  }

  bool number() {
    if (peek() == '-') ++i_;
    // Nothing but a fraction or exponent may follow a leading zero. For "012" this method stops
    // after "0", and first_value() then refuses the text because "1" follows.
    if (peek() == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (peek() == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  // Length of the well-formed UTF-8 sequence at i_, or 0.
  size_t utf8_sequence() const {
    // Bytes past the end read as 0, which is no continuation byte, so a sequence cut off by the
    // end of input yields 0.
    auto byte = [&](size_t k) { return i_ + k < s_.size() ? static_cast<uint8_t>(s_[i_ + k]) : 0; };
    uint8_t b0 = byte(0);
    auto cont = [&](size_t k, uint8_t lo = 0x80, uint8_t hi = 0xBF) { return byte(k) >= lo && byte(k) <= hi; };
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    // The narrowed second-byte ranges here and below shut out overlong forms (E0, F0), surrogates
    // (ED) and code points above U+10FFFF (F4). For example, ED A0 80 fails because A0 is above
    // 9F.
    if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 >= 0xE1 && b0 <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
  }

  bool string() {
    ++i_;  // opening quote
    while (!at_end()) {
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        ++i_;
        // This is 0 at the end of input. The test of e before strchr() is needed because strchr()
        // would otherwise match the terminating zero of its list.
        char e = peek();
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k)
            if (i_ + k >= s_.size() || !is_hex(s_[i_ + k])) return false;
          // Steps over the "u" and its four hex digits.
          i_ += 5;
        } else if (e && std::strchr("\"\\/bfnrt", e)) {
          ++i_;
        } else {
          return false;
        }
        continue;
      }
      if (static_cast<uint8_t>(c) < 0x20) return false;
      size_t n = utf8_sequence();
      if (n == 0) return false;
      i_ += n;
    }
    return false;
  }

  bool array() {
    ++i_;
    skip_space();
    if (peek() == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      if (!value()) return false;
      skip_space();
      if (peek() == ',') {
        ++i_;
        // Goes straight back to value(), which does not accept "]", so "[1,]" fails.
        continue;
      }
      if (peek() == ']') {
        ++i_;
        return true;
      }
      return false;
    }
  }

  bool object() {
    ++i_;
    skip_space();
    if (peek() == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      skip_space();
      // The quote is tested first because string() skips its opening character unchecked. This
      // also refuses a "}" right after a comma.
      if (peek() != '"' || !string()) return false;
      skip_space();
      if (peek() != ':') return false;
      ++i_;
      if (!value()) return false;
      skip_space();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == '}') {
        ++i_;
        return true;
      }
      return false;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::optional<size_t> first_json_value_end(std::string_view bytes) { return Scanner(bytes).first_value(); }

}  // namespace halvex::cli
