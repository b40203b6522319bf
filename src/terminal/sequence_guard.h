#pragma once
// Keeps what libvterm 0.1.4 mishandles away from it, and bounds everything that reaches it, so no
// byte stream a program prints can crash it, hang it or make it read outside its buffers.
//
// - A count larger than the screen in insert/delete line or scroll up/down makes its state layer
//   move a negative number of bytes: such counts are clamped to what the screen can show, which
//   changes nothing a terminal would display.
// - Parameters with many digits overflow its integer parsing: each is clamped.
// - More than 16 parameters (sub-parameters included) are written past its argument array: the
//   rest are dropped, as xterm drops parameters beyond its own limit.
// - Sequences xterm ignores (several private markers, a marker or a digit in the wrong place,
//   more than two intermediates) are dropped whole.
// - Control strings (OSC, DCS, SOS, PM, APC) never reach it: a screen of text shows nothing of
//   them, and a string split between writes made libvterm read past its input.
// - REP (repeat the last character) is reported to the owner instead of being passed on:
//   libvterm loops forever when the last character has no width.
//
// Works on a stream: a sequence cut between two chunks is completed with the next chunk.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace halvex::terminal {

class SequenceGuard {
 public:
  enum class Piece {
    Text,     // bytes between escape sequences (printable text and C0 controls)
    Control,  // an escape sequence or a control inside one, safe to pass on
    Repeat,   // REP: `count` (at least 1) repetitions of the last printed character
  };
  using Sink = std::function<void(Piece kind, std::string_view bytes, long count)>;

  // No count reaches libvterm above this.
  static constexpr long kMaxParameter = 65535;
  // The largest REP count (xterm's largest parameter).
  static constexpr long kMaxRepeat = 0x7FFFFFFF;
  // libvterm keeps 16 arguments per sequence.
  static constexpr int kMaxParameters = 16;

  // Passes `text` on to `sink` in order, with risky sequences rewritten or dropped. `rows` and
  // `cols` are the screen's current size.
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
  std::string sequence_;        // the parameter and intermediate bytes of the sequence being read
  bool string_escape_ = false;  // the pending ESC came inside a control string (ESC \ ends it)
  bool full_region_ = true;
};

}  // namespace halvex::terminal
