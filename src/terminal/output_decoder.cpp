/*
 * Cuts the input after its last complete UTF-8 character, decodes what comes before the cut and
 * keeps the rest in pending_ for the next call. push and append share that remainder, so chunks
 * must arrive in the order they were read. finish comes last and empties it.
 */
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
    // The mask tests the top bit of all eight bytes at once; it is clear in ASCII.
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> OutputDecoder::push(std::string_view bytes) {
  std::string text;
  append(bytes, text);
  if (text.empty()) return std::nullopt;
  return text;
}

void OutputDecoder::append(std::string_view bytes, std::string& text) {
  const bool held = !pending_.empty();
  if (held) pending_.append(bytes);
  const std::string_view input = held ? std::string_view(pending_) : bytes;
  const size_t cut = utf8_complete_prefix(input);
  const std::string_view whole = input.substr(0, cut);
  // Most output is plain ASCII: then the text is the bytes themselves.
  if (is_ascii(whole))
    text.append(whole);
  else
    text += utf8_lossy(whole);
  // Here input is a view of pending_, so pending_ may change only now that whole has been decoded.
  if (held)
    pending_.erase(0, cut);
  else
    pending_.assign(input.substr(cut));
}

std::optional<std::string> OutputDecoder::finish() {
  if (pending_.empty()) return std::nullopt;
  std::string text = utf8_lossy(pending_);
  pending_.clear();
  return text;
}

}  // namespace halvex::terminal
