#include "terminal/screen_model.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/core/text.h"
#include "terminal/screen_grid.h"
#include "terminal/scroll_skip.h"
#include "terminal/sequence_guard.h"
#include "terminal/zero_width.h"

extern "C" {
#include <vterm.h>
}

namespace halvex::terminal {

struct ScreenModel::Impl {
  VTerm* vt = nullptr;
  VTermState* state = nullptr;
  ScreenGrid main;
  ScreenGrid alt;
  ScreenGrid* active = &main;
  bool alt_active = false;
  std::string carry;  // an incomplete last character, waiting for the rest
  SequenceGuard guard;

  // The last character libvterm printed, with the zero-width characters joined to it: REP
  // repeats it, and a zero-width character that follows it joins it.
  struct Glyph {
    int row = 0, col = 0, width = 0;
    bool protect = false;
    uint32_t chars[VTERM_MAX_CHARS_PER_CELL + 1] = {};
  };
  Glyph last;
  bool have_last = false;
  // A character set other than ASCII was designated (since the start or the last full reset).
  bool other_charset = false;

  Impl(int rows, int cols) : main(rows, cols), alt(rows, cols) {}

  void write(std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
  void write_text(std::string_view run);
  void join_zero_width(char32_t cp);
  void repeat_last(long count);
  void keep_cursor_on_screen();
  void note_charset(std::string_view sequence);

  // ---- libvterm state callbacks ----

  static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->active->put(pos.row, pos.col, info->chars, info->width, info->protected_cell);
    Glyph& g = self->last;
    g.row = pos.row;
    g.col = pos.col;
    g.width = info->width;
    g.protect = info->protected_cell;
    int n = 0;
    for (; n < VTERM_MAX_CHARS_PER_CELL && info->chars[n]; ++n) g.chars[n] = info->chars[n];
    g.chars[n] = 0;
    self->have_last = n > 0 && info->width > 0;
    return 1;
  }

  static int on_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    ScreenGrid& g = *static_cast<Impl*>(user)->active;
    // Whole rows are rotated; anything else is done cell by cell through moverect and erase.
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != g.cols()) return 0;
    g.scroll_rows(rect.start_row, rect.end_row, downward);
    return 1;
  }

  static int on_moverect(VTermRect dest, VTermRect src, void* user) {
    static_cast<Impl*>(user)->active->move_cells(dest.start_row, dest.start_col, src.start_row, src.start_col,
                                                 dest.end_row - dest.start_row, dest.end_col - dest.start_col);
    return 1;
  }

  static int on_erase(VTermRect rect, int selective, void* user) {
    static_cast<Impl*>(user)->active->erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective);
    return 1;
  }

  static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_ALTSCREEN) {
      auto* self = static_cast<Impl*>(user);
      self->alt_active = val->boolean;
      self->active = self->alt_active ? &self->alt : &self->main;
    }
    return 1;
  }

  static int on_resize(int rows, int cols, VTermPos* delta, void* user) {
    auto* self = static_cast<Impl*>(user);
    int shift = 0;
    if (!self->alt_active && rows < self->main.rows()) {
      // Keep the cursor's row on screen: blank rows below it go first, then rows at the top.
      VTermPos cursor;
      vterm_state_get_cursorpos(self->state, &cursor);
      int last_kept = self->main.rows() - 1;
      while (last_kept >= rows && last_kept != cursor.row && self->main.row_blank(last_kept)) --last_kept;
      shift = std::max(0, last_kept + 1 - rows);
    }
    self->main = self->main.resized(rows, cols, shift);
    self->alt = self->alt.resized(rows, cols, 0);
    self->active = self->alt_active ? &self->alt : &self->main;
    if (delta) delta->row -= shift;
    return 1;
  }

  static int on_ignored_pen(void*) { return 1; }
  static int on_ignored_attr(VTermAttr, VTermValue*, void*) { return 1; }
  static int on_ignored_cursor(VTermPos, VTermPos, int, void*) { return 1; }
  static int on_ignored_lineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

  static const VTermStateCallbacks callbacks;
};

const VTermStateCallbacks ScreenModel::Impl::callbacks = {
    .putglyph = &on_putglyph,
    .movecursor = &on_ignored_cursor,
    .scrollrect = &on_scrollrect,
    .moverect = &on_moverect,
    .erase = &on_erase,
    .initpen = &on_ignored_pen,
    .setpenattr = &on_ignored_attr,
    .settermprop = &on_settermprop,
    .bell = &on_ignored_pen,
    .resize = &on_resize,
    .setlineinfo = &on_ignored_lineinfo,
};

namespace {

size_t utf8_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

char32_t utf8_decode(const unsigned char* p, size_t len) {
  if (len == 1) return p[0];
  char32_t cp = p[0] & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
  return cp;
}

// True when `bytes` (whole characters) holds an invalid sequence or a C1 code point.
bool needs_cleaning(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    if (p[i] == 0xC2 && i + 1 < n && p[i + 1] < 0xA0) return true;  // U+0080-U+009F
    const unsigned char b0 = p[i];
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF)
      len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return true;
    }
    if (i + len > n || p[i + 1] < lo || p[i + 1] > hi) return true;
    for (size_t k = 2; k < len; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return true;
    i += len;
  }
  return false;
}

std::string clean_text(std::string_view bytes) {
  std::string text = utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The program's queries (device attributes, cursor reports) are answered by the page's terminal
// widget; answers from the model would reach the program twice.
void discard_output(const char*, size_t, void*) {}
}  // namespace

ScreenModel::ScreenModel(uint16_t rows, uint16_t cols)
    : impl_(std::make_unique<Impl>(std::max<int>(rows, 1), std::max<int>(cols, 1))) {
  impl_->vt = vterm_new(impl_->main.rows(), impl_->main.cols());
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &discard_output, nullptr);
  impl_->state = vterm_obtain_state(impl_->vt);
  vterm_state_set_callbacks(impl_->state, &Impl::callbacks, impl_.get());
  vterm_state_reset(impl_->state, 1);
}

ScreenModel::~ScreenModel() {
  if (impl_ && impl_->vt) vterm_free(impl_->vt);
}

// Input is handed to libvterm as whole, valid UTF-8 characters. libvterm 0.1.4 turns a character
// split between two writes into two U+FFFD when other text precedes it in the first write, and
// gives the C1 code points U+0080-U+009F a width of -1, which moves the cursor backwards and makes
// a following REP (CSI b) loop forever. Both are avoided here: an incomplete last character waits
// for the next chunk, invalid sequences become U+FFFD before libvterm sees them, and so do C1
// code points.
void ScreenModel::feed(std::string_view bytes) {
  std::string joined;
  if (!impl_->carry.empty()) {
    joined = std::move(impl_->carry);
    joined.append(bytes);
    bytes = joined;
    impl_->carry.clear();
  }
  const size_t whole = utf8_complete_prefix(bytes);
  impl_->carry.assign(bytes.substr(whole));
  bytes = bytes.substr(0, whole);
  if (bytes.empty()) return;
  std::string clean;
  if (needs_cleaning(bytes)) {
    clean = clean_text(bytes);
    bytes = clean;
  }
  Impl& m = *impl_;
  const int rows = m.main.rows();
  m.guard.feed(bytes, rows, m.main.cols(), [&m, rows](SequenceGuard::Piece kind, std::string_view part, long count) {
    switch (kind) {
      case SequenceGuard::Piece::Text:
        if (m.guard.full_scroll_region()) {
          // Lines that would only scroll off the screen are not drawn.
          const auto skip = scrolled_off_span(part, rows);
          if (skip.end > skip.begin) {
            m.write_text(part.substr(0, skip.begin));
            part.remove_prefix(skip.end);
          }
        }
        m.write_text(part);
        break;
      case SequenceGuard::Piece::Control:
        m.write(part);
        m.keep_cursor_on_screen();
        m.note_charset(part);
        break;
      case SequenceGuard::Piece::Repeat: m.repeat_last(count); break;
    }
  });
}

// Zero-width characters never reach libvterm: it joins one to the character before it only
// when both come in the same write, and otherwise prints it as a character of no width, which
// put it on the next row after a character in the last column and made REP loop forever. Here
// one joins the last printed character whenever the cursor has not moved on from it, whichever
// read it came in, and is dropped otherwise.
//
// libvterm also picks the decoder of a write by its first byte and keeps it for what follows:
// plain ASCII after a non-ASCII character in the same write escaped the character set in use
// (the line-drawing set turns "q" into a line). A write therefore never goes on from non-ASCII
// to ASCII.
void ScreenModel::Impl::write_text(std::string_view run) {
  const auto* p = reinterpret_cast<const unsigned char*>(run.data());
  const size_t n = run.size();
  // Without another character set in use only zero-width characters need a look, and every one
  // is U+0300 or above: its first byte is 0xCC or more.
  const unsigned char notable = other_charset ? 0x80 : 0xCC;
  auto next_notable = [&](size_t from) {
    return static_cast<size_t>(std::find_if(p + from, p + n, [notable](unsigned char b) { return b >= notable; }) - p);
  };
  size_t start = 0;
  for (size_t i = next_notable(0); i < n;) {
    const size_t len = std::min(utf8_length(p[i]), n - i);
    if (p[i] >= 0xCC) {
      const char32_t cp = utf8_decode(p + i, len);
      if (is_zero_width(cp)) {
        write(run.substr(start, i - start));
        join_zero_width(cp);
        start = i + len;
      }
    }
    i += len;
    const size_t next = next_notable(i);
    if (other_charset && next > i && start < i) {  // ASCII follows: it starts a write of its own
      write(run.substr(start, i - start));
      start = i;
    }
    i = next;
  }
  write(run.substr(start));
}

void ScreenModel::Impl::join_zero_width(char32_t cp) {
  if (!have_last) return;
  VTermPos cursor;
  vterm_state_get_cursorpos(state, &cursor);
  // Right after the character, or still on it (a character in the last column leaves the
  // cursor there until the next one wraps).
  const bool follows = cursor.row == last.row && (cursor.col == last.col + last.width ||
                                                  (cursor.col == last.col && last.col + last.width >= active->cols()));
  if (!follows || active->base_at(last.row, last.col) != last.chars[0]) return;
  int n = 0;
  while (last.chars[n]) ++n;
  if (n >= VTERM_MAX_CHARS_PER_CELL) return;  // as many as a cell keeps
  last.chars[n] = cp;
  last.chars[n + 1] = 0;
  active->put(last.row, last.col, last.chars, last.width, last.protect);
}

// Designations (ESC ( 0 and the like) are followed so that text is split for the character set
// only while one other than ASCII may be in use; a full reset ends that.
void ScreenModel::Impl::note_charset(std::string_view sequence) {
  if (sequence.size() == 2 && sequence[1] == 'c')
    other_charset = false;
  else if (sequence.size() >= 3 && sequence[0] == '\x1b' &&
           std::string_view("()*+-./").find(sequence[1]) != std::string_view::npos && sequence.back() != 'B')
    other_charset = true;
}

// libvterm 0.1.4 keeps a saved cursor position across a resize, and restoring it later (DECRC,
// leaving the alternate screen) puts the cursor outside a smaller screen, where the next text
// reads past its row tables. A cursor outside the screen is moved back to its edge right away.
void ScreenModel::Impl::keep_cursor_on_screen() {
  VTermPos cursor;
  vterm_state_get_cursorpos(state, &cursor);
  // Moving up also brings the column within the screen.
  if (const int up = cursor.row - (main.rows() - 1); up > 0) {
    write("\x1b[" + std::to_string(up) + "A");
    vterm_state_get_cursorpos(state, &cursor);
  }
  if (const int left = cursor.col - (main.cols() - 1); left > 0) write("\x1b[" + std::to_string(left) + "D");
}

// REP prints the last character `count` more times, wrapping like any text (as xterm does). Past
// a screenful more of the same only scrolls whole rows of it, so the count is cut to one
// screenful plus what the last row holds of the rest.
void ScreenModel::Impl::repeat_last(long count) {
  if (!have_last || last.width > active->cols()) return;
  const long per_row = active->cols() / last.width;
  const long screenful = static_cast<long>(active->rows()) * per_row;
  long left = count <= screenful ? count : screenful + (count - screenful) % per_row;
  std::string one;
  for (int k = 0; last.chars[k]; ++k) append_utf8(one, last.chars[k]);
  std::string text;
  while (left > 0) {
    text.clear();
    for (; left > 0 && text.size() < 4096; --left) text += one;
    write(text);
  }
}

void ScreenModel::resize(uint16_t rows, uint16_t cols) {
  const int old_rows = impl_->main.rows();
  vterm_set_size(impl_->vt, std::max<int>(rows, 1), std::max<int>(cols, 1));
  if (impl_->main.rows() != old_rows) {
    // libvterm 0.1.4 keeps a scroll region set for the old height, and scrolling it later moves a
    // negative number of bytes. Reset the region as xterm does on a resize, and put the cursor
    // back where it was (setting a region moves it home).
    VTermPos cursor;
    vterm_state_get_cursorpos(impl_->state, &cursor);
    const std::string reset =
        "\x1b[r\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
    vterm_input_write(impl_->vt, reset.data(), reset.size());
    impl_->guard.scroll_region_reset();
  }
}

uint16_t ScreenModel::rows() const { return static_cast<uint16_t>(impl_->active->rows()); }
uint16_t ScreenModel::cols() const { return static_cast<uint16_t>(impl_->active->cols()); }
bool ScreenModel::alternate_screen() const { return impl_->alt_active; }

std::string ScreenModel::row_text(uint16_t row, uint16_t start, uint16_t width) const {
  return impl_->active->row_text(row, start, width);
}

std::string ScreenModel::contents() const {
  const ScreenGrid& g = *impl_->active;
  std::string out;
  for (int r = 0; r < g.rows(); ++r) {
    if (r) out += '\n';
    out += g.row_text(r, 0, g.cols());
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace halvex::terminal
