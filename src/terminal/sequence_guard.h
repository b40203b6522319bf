#pragma once
// Keeps control sequences that libvterm 0.1.4 mishandles away from it. A count larger than the
// screen in insert/delete line or scroll up/down makes its state layer move a negative number of
// bytes (a crash), REP before any character or after a zero-width one loops forever, and
// parameters with many digits overflow its integer parsing. Those counts are clamped to what the
// screen can show, which changes nothing a terminal would display: the whole region is already
// affected at that size. Other bytes pass through unchanged.
//
// Works on a stream: a sequence cut between two chunks is completed with the next chunk.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace halvex::terminal {

class SequenceGuard {
 public:
  // Receives the bytes in order; `text_run` marks text between escape sequences.
  using Sink = std::function<void(std::string_view bytes, bool text_run)>;
  // Passes `text` on to `sink` in order, with risky sequences rewritten. `rows` and `cols` are
  // the screen's current size.
  void feed(std::string_view text, int rows, int cols, const Sink& sink);

  // Whether the scroll region is known to be the whole screen (no region was set since the
  // start, a full reset or a region reset).
  bool full_scroll_region() const { return full_region_; }
  // The owner reset the region itself (after a resize).
  void scroll_region_reset() { full_region_ = true; }

 private:
  void finish_sequence(char final_byte, int rows, int cols, const Sink& sink);

  // Ground is text; everything else belongs to an escape sequence or a control string and is
  // never reported as text, whatever libvterm makes of it.
  enum class State { Ground, Escape, EscapeIntermediate, Sequence, Discard, String };
  State state_ = State::Ground;
  std::string sequence_;  // the parameter and intermediate bytes of the sequence being read
  bool full_region_ = true;
};

}  // namespace halvex::terminal
