#pragma once
// Output that scrolls off a screen without scrollback leaves no trace, so a long run of plain
// lines need not be drawn line by line: only its last lines decide what the screen shows. This
// keeps the screen model far ahead of any program that floods the terminal with text.
#include <cstddef>
#include <string_view>

namespace halvex::terminal {

struct SkippableSpan {
  size_t begin = 0, end = 0;  // empty when nothing may be skipped
};

// The part of `run` (text between two escape sequences) that can be left out without changing
// the screen, the cursor or anything else a later byte depends on, given a scroll region that is
// the whole screen of `rows` rows. The part is plain (printable text, CR, LF, TAB, BS, BEL) and
// is followed, still within plain text, by a line ending in CR LF and then more than 2 x `rows`
// line feeds with at least one printed character: enough scrolling that everything before,
// wherever the cursor stood, is gone from the screen, and every later line starts in column 0
// as it would have anyway.
SkippableSpan scrolled_off_span(std::string_view run, int rows);

}  // namespace halvex::terminal
