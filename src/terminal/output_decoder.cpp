#include "terminal/output_decoder.h"

#include "framework/core/text.h"

namespace halvex::terminal {

std::optional<std::string> OutputDecoder::push(std::string_view bytes) {
  std::string_view input = bytes;
  if (!pending_.empty()) {
    pending_.append(bytes);
    input = pending_;
  }
  const size_t cut = utf8_complete_prefix(input);
  std::optional<std::string> text;
  if (cut > 0) text = utf8_lossy(input.substr(0, cut));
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
