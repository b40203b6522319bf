#include "framework/core/text.h"

#include <cstdint>

namespace halvex {
namespace {

// What a lead byte promises: the sequence length and the allowed range of the second byte
// (which excludes overlong forms and surrogates). `need` is 0 for a byte that cannot lead.
struct Lead {
  size_t need;
  uint8_t lo, hi;
};

Lead lead_of(uint8_t b0) {
  if (b0 < 0x80) return {1, 0x80, 0xBF};
  if (b0 >= 0xC2 && b0 <= 0xDF) return {2, 0x80, 0xBF};
  if (b0 == 0xE0) return {3, 0xA0, 0xBF};
  if (b0 >= 0xE1 && b0 <= 0xEC) return {3, 0x80, 0xBF};
  if (b0 == 0xED) return {3, 0x80, 0x9F};
  if (b0 >= 0xEE && b0 <= 0xEF) return {3, 0x80, 0xBF};
  if (b0 == 0xF0) return {4, 0x90, 0xBF};
  if (b0 >= 0xF1 && b0 <= 0xF3) return {4, 0x80, 0xBF};
  if (b0 == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes after the lead continue its sequence correctly (stops at the first bad one or
// at the end of the input).
size_t continuation_run(std::string_view s, const Lead& lead) {
  size_t i = 1;
  for (; i < lead.need && i < s.size(); ++i) {
    auto b = static_cast<uint8_t>(s[i]);
    if (i == 1 ? (b < lead.lo || b > lead.hi) : (b < 0x80 || b > 0xBF)) break;
  }
  return i;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is invalid or cut short.
size_t valid_sequence(std::string_view s, bool* truncated) {
  Lead lead = lead_of(static_cast<uint8_t>(s[0]));
  *truncated = false;
  if (lead.need == 0) return 0;
  size_t run = continuation_run(s, lead);
  if (run == lead.need) return lead.need;
  *truncated = run == s.size();
  return 0;
}

// Length of the maximal invalid prefix to replace with one U+FFFD (WHATWG "maximal subpart").
size_t invalid_run(std::string_view s) {
  Lead lead = lead_of(static_cast<uint8_t>(s[0]));
  return lead.need == 0 ? 1 : continuation_run(s, lead);
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Fast path for ASCII runs.
    size_t j = i;
    while (j < bytes.size() && static_cast<uint8_t>(bytes[j]) < 0x80) ++j;
    out.append(bytes.data() + i, j - i);
    i = j;
    if (i >= bytes.size()) break;
    bool truncated;
    size_t n = valid_sequence(bytes.substr(i), &truncated);
    if (n > 0) {
      out.append(bytes.data() + i, n);
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_run(bytes.substr(i));
    }
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size()) {
      auto c = static_cast<uint8_t>(text[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= text.size()) break;
    auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) {
      bool truncated;
      size_t n = valid_sequence(text.substr(i), &truncated);
      if (n > 0) {
        out.append(text.data() + i, n);
        i += n;
      } else {
        out.append("\xEF\xBF\xBD");
        i += invalid_run(text.substr(i));
      }
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    ++i;
  }
  out.push_back('"');
}

size_t utf8_complete_prefix(std::string_view bytes) {
  // Only the last three bytes can start a sequence that is still incomplete.
  size_t start = bytes.size() > 3 ? bytes.size() - 3 : 0;
  for (size_t i = bytes.size(); i > start; --i) {
    auto b = static_cast<uint8_t>(bytes[i - 1]);
    if (b < 0x80) return bytes.size();
    if (b >= 0xC0) {
      bool truncated;
      valid_sequence(bytes.substr(i - 1), &truncated);
      return truncated ? i - 1 : bytes.size();
    }
  }
  return bytes.size();
}

namespace {
// Decodes the code point at s[i] (assumed valid UTF-8) and its length.
char32_t decode_at(std::string_view s, size_t i, size_t* len) {
  auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    *len = 1;
    return b0;
  }
  bool truncated;
  size_t n = valid_sequence(s.substr(i), &truncated);
  if (n == 0) {
    *len = 1;
    return 0xFFFD;
  }
  *len = n;
  char32_t cp = n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
}  // namespace

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len;
    if (!is_white_space(decode_at(text, begin, &len))) break;
    begin += len;
  }
  // From the end backwards, so a long text costs only its trailing blanks. A sequence that does
  // not decode to exactly the bytes before `end` is not white space, as it would not be forwards.
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t len;
    char32_t c = decode_at(text, start, &len);
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t c = decode_at(text, i, &len);
    if (!is_white_space(c)) out.append(text.data() + i, len);
    i += len;
  }
  return out;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t c = decode_at(text, i, &len);
    if (is_white_space(c)) {
      if (i > start) words.push_back(text.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

}  // namespace halvex
