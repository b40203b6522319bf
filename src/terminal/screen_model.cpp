#include "terminal/screen_model.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/core/text.h"
#include "terminal/screen_grid.h"
#include "terminal/scroll_skip.h"
#include "terminal/sequence_guard.h"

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

  Impl(int rows, int cols) : main(rows, cols), alt(rows, cols) {}

  // ---- libvterm state callbacks ----

  static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    static_cast<Impl*>(user)->active->put(pos.row, pos.col, info->chars, info->width, info->protected_cell);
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
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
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
  // libvterm repeats the last printed character for REP and loops forever when there is none yet;
  // print one and erase it again so there always is.
  static constexpr std::string_view kPrimeRepeat = " \r\x1b[K";
  vterm_input_write(impl_->vt, kPrimeRepeat.data(), kPrimeRepeat.size());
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
  VTerm* vt = impl_->vt;
  const SequenceGuard& guard = impl_->guard;
  const int rows = impl_->main.rows();
  impl_->guard.feed(bytes, rows, impl_->main.cols(), [vt, &guard, rows](std::string_view part, bool text_run) {
    if (text_run && guard.full_scroll_region()) {
      // Lines that would only scroll off the screen are not drawn.
      const auto skip = scrolled_off_span(part, rows);
      if (skip.end > skip.begin) {
        vterm_input_write(vt, part.data(), skip.begin);
        part.remove_prefix(skip.end);
      }
    }
    vterm_input_write(vt, part.data(), part.size());
  });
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
