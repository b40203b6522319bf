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
        if (end > i) sink(text.substr(i, end - i), true);
        i = end;
        if (i < n) {
          state_ = State::Escape;
          ++i;
        }
        break;
      }
      case State::Escape: {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '[') {
          state_ = State::Sequence;
          sequence_.clear();
          ++i;
          break;
        }
        if (c == kEsc) {  // a second ESC starts over
          sink(std::string_view(&kEsc, 1), false);
          ++i;
          break;
        }
        if (c < 0x20) {
          // Controls inside an escape sequence take effect at once and the sequence goes on, so
          // the control is passed on first and the ESC stays pending. CAN and SUB cancel it.
          if (c == 0x18 || c == 0x1a) state_ = State::Ground;
          sink(text.substr(i, 1), false);
          ++i;
          break;
        }
        sink(std::string_view(&kEsc, 1), false);
        sink(text.substr(i, 1), false);
        ++i;
        if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') state_ = State::String;
        else if (is_intermediate(c)) state_ = State::EscapeIntermediate;
        else {
          if (c == 'c') full_region_ = true;  // a full reset also resets the scroll region
          state_ = State::Ground;
        }
        break;
      }
      case State::EscapeIntermediate:
      case State::String: {
        // Passed on unchanged. An escape intermediate run ends at its final byte; a control
        // string at BEL or at the ESC that starts its terminator (or anything else).
        if (state_ == State::String) {
          size_t j = i;
          while (j < n && text[j] != 0x07 && text[j] != kEsc && text[j] != 0x18 && text[j] != 0x1a) ++j;
          if (j > i) sink(text.substr(i, j - i), false);
          i = j;
          if (i == n) break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == kEsc) {
          state_ = State::Escape;
          ++i;
          break;
        }
        sink(text.substr(i, 1), false);
        ++i;
        if (c == 0x18 || c == 0x1a) state_ = State::Ground;
        else if (state_ == State::String && c == 0x07) state_ = State::Ground;
        else if (state_ == State::EscapeIntermediate && c >= 0x30 && c <= 0x7e) state_ = State::Ground;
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
          sink(text.substr(i, 1), false);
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
  if (final_byte == 'r' && leader.empty() && intermediates.empty()) full_region_ = params.empty();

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
  sink(out, false);
}

}  // namespace halvex::terminal
