#include "terminal/output_decoder.h"

#include <cstdint>
#include <cstring>

#include "framework/core/text.h"

namespace halvex::terminal {
namespace {

// Checked eight bytes at a time: ASCII needs no decoding at all.
bool is_ascii(std::string_view bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> OutputDecoder::push(std::string_view bytes) {
  std::string_view input = bytes;
  if (!pending_.empty()) {
    pending_.append(bytes);
    input = pending_;
  }
  const size_t cut = utf8_complete_prefix(input);
  std::optional<std::string> text;
  if (cut > 0) {
    // Most output is plain ASCII: then the text is the bytes themselves.
    const std::string_view whole = input.substr(0, cut);
    text = is_ascii(whole) ? std::string(whole) : utf8_lossy(whole);
  }
  std::string rest(input.substr(cut));
  pending_ = std::move(rest);
  return text;
}

std::optional<std::string> OutputDecoder::finish() {
  if (pending_.empty()) return std::nullopt;
  std::string text = utf8_lossy(pending_);
  pending_.clear();
  return text;
}

}  // namespace halvex::terminal
