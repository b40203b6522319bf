#include "terminal/scroll_skip.h"

namespace halvex::terminal {
namespace {

// Bytes whose effect stays within the current line (or moves to the next one): anything else, such
// as the charset shifts SO and SI or the line feeds VT and FF, ends the plain part.
bool is_plain(unsigned char c) {
  return (c >= 0x20 && c != 0x7f) || c == '\r' || c == '\n' || c == '\t' || c == '\b' || c == '\a';
}

bool is_printed(unsigned char c) { return c > 0x20 && c < 0x7f; }

}  // namespace

SkippableSpan scrolled_off_span(std::string_view run, int rows) {
  const size_t needed = 2 * static_cast<size_t>(rows) + 1;
  if (run.size() < needed) return {};
  // Walk back from the end over plain bytes, counting line feeds, until enough of them follow
  // and a line feed preceded by CR marks where the kept part may begin.
  size_t feeds = 0;
  bool printed = false;
  size_t i = run.size();
  while (i > 0) {
    const auto c = static_cast<unsigned char>(run[i - 1]);
    if (!is_plain(c)) return {};
    if (c == '\n') {
      if (feeds >= needed && printed && i >= 2 && run[i - 2] == '\r') break;
      ++feeds;
    } else if (is_printed(c)) {
      printed = true;
    }
    --i;
  }
  if (i == 0) return {};
  // `i - 1` is the line feed that ends the kept part's first line. The kept part starts right
  // after the line feed before it; everything plain before that start can go.
  const size_t first_feed = i - 1;
  size_t start = first_feed;
  while (start > 0 && run[start - 1] != '\n') {
    if (!is_plain(static_cast<unsigned char>(run[start - 1]))) return {};
    --start;
  }
  if (start == 0) return {};
  size_t begin = start;
  while (begin > 0 && is_plain(static_cast<unsigned char>(run[begin - 1]))) --begin;
  return {begin, start};
}

}  // namespace halvex::terminal
