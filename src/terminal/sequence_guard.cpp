#include "terminal/sequence_guard.h"

#include <algorithm>
#include <cstring>

namespace halvex::terminal {
namespace {

constexpr char kEsc = 0x1b;
// No real sequence is longer; a longer one is dropped whole.
constexpr size_t kMaxSequence = 96;
// Large enough for every mode number and colour value, small enough for any integer type.
constexpr long kMaxParameter = 65535;

bool is_parameter(unsigned char c) { return c >= 0x30 && c <= 0x3f; }
bool is_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7e; }

// The largest useful count for a sequence, or kMaxParameter when it takes no count.
long count_limit(std::string_view leader, std::string_view intermediates, char final_byte, int rows, int cols) {
  if (!leader.empty()) return kMaxParameter;
  if (intermediates.empty()) {
    switch (final_byte) {
      case 'L': case 'M': case 'S': case 'T':  // insert/delete lines, scroll up/down
      case 'r':                                 // scroll region
        return rows;
      case '@': case 'P': case 'X': case 'b':  // insert/delete/erase characters, repeat
        return cols;
      default:
        return kMaxParameter;
    }
  }
  if (intermediates == " " && (final_byte == '@' || final_byte == 'A')) return cols;  // shift left/right
  return kMaxParameter;
}

}  // namespace

void SequenceGuard::feed(std::string_view text, int rows, int cols, const Sink& sink) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    switch (state_) {
      case State::Ground: {
        const void* esc = std::memchr(text.data() + i, kEsc, n - i);
        const size_t end = esc ? static_cast<size_t>(static_cast<const char*>(esc) - text.data()) : n;
        if (end > i) sink(text.substr(i, end - i));
        i = end;
        if (i < n) {
          state_ = State::Escape;
          ++i;
        }
        break;
      }
      case State::Escape: {
        const char c = text[i];
        if (c == '[') {
          state_ = State::Sequence;
          sequence_.clear();
          ++i;
        } else {
          // Any other escape goes through as it came; a second ESC starts over.
          sink(std::string_view(&kEsc, 1));
          state_ = State::Ground;
          if (c == kEsc) {
            state_ = State::Escape;
            ++i;
          }
        }
        break;
      }
      case State::Sequence:
      case State::Discard: {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_final(c)) {
          if (state_ == State::Sequence) finish_sequence(static_cast<char>(c), rows, cols, sink);
          state_ = State::Ground;
          ++i;
        } else if (is_parameter(c) || is_intermediate(c)) {
          if (state_ == State::Sequence) {
            sequence_ += static_cast<char>(c);
            if (sequence_.size() > kMaxSequence) state_ = State::Discard;
          }
          ++i;
        } else if (c == kEsc || c == 0x18 || c == 0x1a || c >= 0x80) {
          // ESC, CAN and SUB cancel a sequence, and a character cannot be part of one: the
          // unfinished sequence is dropped and the byte handled as usual.
          state_ = State::Ground;
        } else {
          // Other controls inside a sequence take effect at once; the sequence goes on.
          sink(text.substr(i, 1));
          ++i;
        }
        break;
      }
    }
  }
}

void SequenceGuard::finish_sequence(char final_byte, int rows, int cols, const Sink& sink) {
  const std::string_view seq = sequence_;
  size_t p = 0;
  while (p < seq.size() && seq[p] >= 0x3c && seq[p] <= 0x3f) ++p;  // private leader: < = > ?
  const std::string_view leader = seq.substr(0, p);
  size_t q = p;
  while (q < seq.size() && is_parameter(static_cast<unsigned char>(seq[q]))) ++q;
  const std::string_view params = seq.substr(p, q - p);
  const std::string_view intermediates = seq.substr(q);
  const long limit = std::max<long>(1, count_limit(leader, intermediates, final_byte, rows, cols));

  std::string out = "\x1b[";
  out += leader;
  size_t k = 0;
  while (k < params.size()) {
    if (params[k] >= '0' && params[k] <= '9') {
      long value = 0;
      while (k < params.size() && params[k] >= '0' && params[k] <= '9') {
        value = std::min<long>(value * 10 + (params[k] - '0'), kMaxParameter + 1);
        ++k;
      }
      out += std::to_string(std::min(value, limit));
    } else {
      out += params[k++];
    }
  }
  out += intermediates;
  out += final_byte;
  sink(out);
}

}  // namespace halvex::terminal
