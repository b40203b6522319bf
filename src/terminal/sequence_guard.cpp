#include "terminal/sequence_guard.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace halvex::terminal {
namespace {

constexpr char kEsc = 0x1b;
// No real sequence is longer; a longer one is dropped whole.
constexpr size_t kMaxSequence = 96;
// No escape sequence xterm knows has more intermediates.
constexpr size_t kMaxEscapeIntermediates = 2;

bool is_parameter(unsigned char c) { return c >= 0x30 && c <= 0x3f; }
bool is_marker(unsigned char c) { return c >= 0x3c && c <= 0x3f; }
bool is_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
bool cancels(unsigned char c) { return c == 0x18 || c == 0x1a; }  // CAN, SUB
bool starts_string(unsigned char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

// The largest useful count for a sequence, or kMaxParameter when it takes no count.
long count_limit(std::string_view leader, std::string_view intermediates, char final_byte, int rows, int cols) {
  if (!leader.empty()) return SequenceGuard::kMaxParameter;
  if (intermediates.empty()) {
    switch (final_byte) {
      case 'L':
      case 'M':
      case 'S':
      case 'T':  // insert/delete lines, scroll up/down
      case 'r':  // scroll region
        return rows;
      case '@':
      case 'P':
      case 'X':  // insert/delete/erase characters
        return cols;
      default: return SequenceGuard::kMaxParameter;
    }
  }
  if (intermediates == " " && (final_byte == '@' || final_byte == 'A')) return cols;  // shift left/right
  return SequenceGuard::kMaxParameter;
}

}  // namespace

void SequenceGuard::feed(std::string_view text, int rows, int cols, const Sink& sink) {
  size_t i = 0;
  const size_t n = text.size();
  auto control = [&](std::string_view bytes) { sink(Piece::Control, bytes, 0); };
  while (i < n) {
    switch (state_) {
      case State::Ground: {
        const void* esc = std::memchr(text.data() + i, kEsc, n - i);
        const size_t end = esc ? static_cast<size_t>(static_cast<const char*>(esc) - text.data()) : n;
        if (end > i) sink(Piece::Text, text.substr(i, end - i), 0);
        i = end;
        if (i < n) {
          state_ = State::Escape;
          string_escape_ = false;
          ++i;
        }
        break;
      }
      case State::Escape: {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool after_string = std::exchange(string_escape_, false);
        if (c == '[') {
          state_ = State::Sequence;
          sequence_.clear();
          ++i;
        } else if (c == kEsc) {  // a second ESC starts over
          ++i;
        } else if (c < 0x20) {
          // Controls inside an escape sequence take effect at once and the sequence goes on, so
          // the control is passed on and the ESC stays pending. CAN and SUB cancel it.
          if (cancels(c))
            state_ = State::Ground;
          else
            string_escape_ = after_string;
          control(text.substr(i, 1));
          ++i;
        } else if (c == 0x7f) {  // ignored inside a sequence, as xterm does
          string_escape_ = after_string;
          ++i;
        } else if (c >= 0x80) {
          // A character cannot be part of an escape sequence: the ESC is dropped and the
          // character printed as usual.
          state_ = State::Ground;
        } else if (after_string && c == '\\') {  // the string terminator: nothing to pass on
          state_ = State::Ground;
          ++i;
        } else if (starts_string(c)) {
          state_ = State::String;
          ++i;
        } else if (is_intermediate(c)) {
          state_ = State::EscapeIntermediate;
          sequence_.assign(1, static_cast<char>(c));
          ++i;
        } else {
          if (c == 'c') full_region_ = true;  // a full reset also resets the scroll region
          const char seq[2] = {kEsc, static_cast<char>(c)};
          control(std::string_view(seq, 2));
          state_ = State::Ground;
          ++i;
        }
        break;
      }
      case State::EscapeIntermediate: {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_intermediate(c)) {
          sequence_ += static_cast<char>(c);
          ++i;
        } else if (c >= 0x30 && c <= 0x7e) {
          // libvterm starts a control sequence or string at these finals even after an
          // intermediate (where they mean nothing): such a sequence is dropped.
          if (sequence_.size() <= kMaxEscapeIntermediates && c != '[' && !starts_string(c))
            control(std::string(1, kEsc) + sequence_ + static_cast<char>(c));
          state_ = State::Ground;
          ++i;
        } else if (c == kEsc) {
          state_ = State::Escape;
          ++i;
        } else if (c < 0x20) {
          if (cancels(c)) state_ = State::Ground;
          control(text.substr(i, 1));
          ++i;
        } else if (c == 0x7f) {
          ++i;
        } else {
          state_ = State::Ground;  // a character ends the unfinished sequence
        }
        break;
      }
      case State::String: {
        // Swallowed up to BEL, CAN, SUB or the ESC that starts its terminator (or anything else:
        // an ESC followed by another byte ends the string and starts a new sequence).
        size_t j = i;
        while (j < n && text[j] != 0x07 && text[j] != kEsc && !cancels(static_cast<unsigned char>(text[j]))) ++j;
        i = j;
        if (i == n) break;
        if (text[i] == kEsc) {
          state_ = State::Escape;
          string_escape_ = true;
        } else {
          state_ = State::Ground;
        }
        ++i;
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
        } else if (c == kEsc || cancels(c) || c >= 0x80) {
          // ESC, CAN and SUB cancel a sequence, and a character cannot be part of one: the
          // unfinished sequence is dropped and the byte handled as usual.
          state_ = State::Ground;
        } else if (c == 0x7f) {
          ++i;
        } else {
          // Other controls inside a sequence take effect at once; the sequence goes on.
          control(text.substr(i, 1));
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
  while (p < seq.size() && is_marker(static_cast<unsigned char>(seq[p]))) ++p;
  const std::string_view leader = seq.substr(0, p);
  size_t q = p;
  while (q < seq.size() && is_parameter(static_cast<unsigned char>(seq[q]))) ++q;
  const std::string_view params = seq.substr(p, q - p);
  const std::string_view intermediates = seq.substr(q);
  // What xterm ignores: more than one private marker, a marker among the parameters, a
  // parameter byte after an intermediate.
  if (leader.size() > 1) return;
  if (std::any_of(params.begin(), params.end(), [](char c) { return is_marker(static_cast<unsigned char>(c)); }))
    return;
  if (std::any_of(intermediates.begin(), intermediates.end(),
                  [](char c) { return !is_intermediate(static_cast<unsigned char>(c)); }))
    return;

  if (final_byte == 'b' && leader.empty() && intermediates.empty()) {
    // The owner bounds the work; the count itself is kept as xterm reads it.
    long count = 0;
    for (size_t k = 0; k < params.size() && params[k] >= '0' && params[k] <= '9'; ++k)
      count = std::min<long>(count * 10 + (params[k] - '0'), kMaxRepeat);
    sink(Piece::Repeat, {}, std::max<long>(count, 1));
    return;
  }

  const long limit = std::max<long>(1, count_limit(leader, intermediates, final_byte, rows, cols));
  if (final_byte == 'r' && leader.empty() && intermediates.empty()) full_region_ = params.empty();

  std::string out = "\x1b[";
  out += leader;
  int parameters = 1;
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
      // A separator (";" or ":") starts the next parameter; those past the limit are dropped.
      if (++parameters > kMaxParameters) break;
      out += params[k++];
    }
  }
  out += intermediates;
  out += final_byte;
  sink(Piece::Control, out, 0);
}

}  // namespace halvex::terminal
