#include "terminal/screen_model.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/core/text.h"
#include "terminal/sequence_guard.h"

extern "C" {
#include <vterm.h>
}

namespace halvex::terminal {
namespace {

// Cell values: 0 is an empty cell (never written or erased), otherwise a code point, optionally
// with the protection bit of DECSCA. The right half of a wide character holds kWideTail.
constexpr uint32_t kProtected = 0x40000000u;
constexpr uint32_t kCharMask = 0x3FFFFFFFu;
constexpr uint32_t kWideTail = 0x3FFFFFFFu;

void append_utf8(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Combining marks that follow a base character in one cell; rare, so kept per row on the side.
struct Marks {
  int col;
  std::u32string chars;
};

// One grid: physical rows of cells plus the order in which they are shown. Scrolling permutes
// `order` instead of moving cells.
struct Grid {
  int rows = 0, cols = 0;
  std::vector<uint32_t> cells;
  std::vector<int> order;
  std::vector<std::vector<Marks>> marks;  // by physical row

  Grid(int r, int c) : rows(r), cols(c), cells(static_cast<size_t>(r) * c, 0), order(r), marks(r) {
    for (int i = 0; i < r; ++i) order[i] = i;
  }

  uint32_t* row(int visible) { return cells.data() + static_cast<size_t>(order[visible]) * cols; }
  const uint32_t* row(int visible) const { return cells.data() + static_cast<size_t>(order[visible]) * cols; }
  std::vector<Marks>& row_marks(int visible) { return marks[order[visible]]; }
  const std::vector<Marks>& row_marks(int visible) const { return marks[order[visible]]; }

  void drop_marks(int visible, int start_col, int end_col) {
    auto& m = row_marks(visible);
    if (m.empty()) return;
    std::erase_if(m, [&](const Marks& x) { return x.col >= start_col && x.col < end_col; });
  }

  void clear_row(int visible) {
    std::memset(row(visible), 0, sizeof(uint32_t) * cols);
    row_marks(visible).clear();
  }

  const std::u32string* marks_at(int visible, int col) const {
    for (const auto& m : row_marks(visible))
      if (m.col == col) return &m.chars;
    return nullptr;
  }

  bool row_blank(int visible) const {
    const uint32_t* r = row(visible);
    for (int c = 0; c < cols; ++c)
      if (r[c] != 0) return false;
    return true;
  }
};

}  // namespace

struct ScreenModel::Impl {
  VTerm* vt = nullptr;
  VTermState* state = nullptr;
  Grid main;
  Grid alt;
  bool alt_active = false;
  std::string carry;  // an incomplete last character, waiting for the rest
  SequenceGuard guard;

  Impl(int rows, int cols) : main(rows, cols), alt(rows, cols) {}

  Grid& active() { return alt_active ? alt : main; }
  const Grid& active() const { return alt_active ? alt : main; }

  // ---- libvterm state callbacks ----

  static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto& g = static_cast<Impl*>(user)->active();
    if (pos.row < 0 || pos.row >= g.rows || pos.col < 0 || pos.col >= g.cols) return 1;
    uint32_t* r = g.row(pos.row);
    const int col = pos.col;
    const int width = std::max(info->width, 1);
    // Writing over either half of a wide character leaves no half behind, as xterm does.
    if ((r[col] & kCharMask) == kWideTail && col > 0) r[col - 1] = 0;
    const int end = std::min(col + width, g.cols);
    if (end < g.cols && (r[end] & kCharMask) == kWideTail) r[end] = 0;

    const uint32_t protect = info->protected_cell ? kProtected : 0;
    r[col] = (info->chars[0] & kCharMask) | protect;
    for (int c = col + 1; c < end; ++c) r[c] = kWideTail | protect;

    auto& m = g.row_marks(pos.row);
    if (!m.empty()) g.drop_marks(pos.row, col, end);
    if (info->chars[0] && info->chars[1]) {
      Marks extra{col, {}};
      for (int i = 1; info->chars[i]; ++i) extra.chars.push_back(info->chars[i]);
      m.push_back(std::move(extra));
    }
    return 1;
  }

  static int on_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    auto& g = static_cast<Impl*>(user)->active();
    // Whole rows: rotate the row order and clear what scrolled in. Anything else is done cell
    // by cell through moverect and erase.
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != g.cols) return 0;
    const int top = std::clamp(rect.start_row, 0, g.rows);
    const int bottom = std::clamp(rect.end_row, top, g.rows);
    const int height = bottom - top;
    if (height == 0 || downward == 0) return 1;
    const int n = std::min(std::abs(downward), height);
    auto first = g.order.begin() + top;
    auto last = g.order.begin() + bottom;
    if (downward > 0) {
      std::rotate(first, first + n, last);
      for (int r = bottom - n; r < bottom; ++r) g.clear_row(r);
    } else {
      std::rotate(first, last - n, last);
      for (int r = top; r < top + n; ++r) g.clear_row(r);
    }
    return 1;
  }

  static int on_moverect(VTermRect dest, VTermRect src, void* user) {
    auto& g = static_cast<Impl*>(user)->active();
    const int height = dest.end_row - dest.start_row;
    // Clip the columns to the grid; libvterm's rectangles are trusted no further than that.
    int dc = dest.start_col, sc = src.start_col, width = dest.end_col - dest.start_col;
    const int skip = std::max({0, -dc, -sc});
    dc += skip;
    sc += skip;
    width = std::min({width - skip, g.cols - dc, g.cols - sc});
    if (height <= 0 || width <= 0) return 1;
    auto copy_row = [&](int i) {
      const int from = src.start_row + i, to = dest.start_row + i;
      if (from < 0 || from >= g.rows || to < 0 || to >= g.rows) return;
      std::memmove(g.row(to) + dc, g.row(from) + sc, sizeof(uint32_t) * width);
      // Carry the combining marks along with their cells.
      std::vector<Marks> moved;
      for (const auto& m : g.row_marks(from))
        if (m.col >= sc && m.col < sc + width) moved.push_back({m.col - sc + dc, m.chars});
      g.drop_marks(to, dc, dc + width);
      for (auto& m : moved) g.row_marks(to).push_back(std::move(m));
    };
    // Copy in the order that never overwrites a source row before it was read.
    if (dest.start_row > src.start_row) {
      for (int i = height - 1; i >= 0; --i) copy_row(i);
    } else {
      for (int i = 0; i < height; ++i) copy_row(i);
    }
    return 1;
  }

  static int on_erase(VTermRect rect, int selective, void* user) {
    auto& g = static_cast<Impl*>(user)->active();
    const int c0 = std::clamp(rect.start_col, 0, g.cols), c1 = std::clamp(rect.end_col, c0, g.cols);
    for (int row = std::max(rect.start_row, 0); row < std::min(rect.end_row, g.rows); ++row) {
      uint32_t* r = g.row(row);
      if (selective) {
        for (int c = c0; c < c1; ++c)
          if (!(r[c] & kProtected)) r[c] = 0;
      } else {
        std::memset(r + c0, 0, sizeof(uint32_t) * (c1 - c0));
      }
      g.drop_marks(row, c0, c1);
    }
    return 1;
  }

  static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_ALTSCREEN) static_cast<Impl*>(user)->alt_active = val->boolean;
    return 1;
  }

  static int on_resize(int rows, int cols, VTermPos* delta, void* user) {
    auto* self = static_cast<Impl*>(user);
    int shift = 0;
    if (!self->alt_active && rows < self->main.rows) {
      // Keep the cursor's row on screen: blank rows below it go first, then rows at the top.
      VTermPos cursor;
      vterm_state_get_cursorpos(self->state, &cursor);
      int last_kept = self->main.rows - 1;
      while (last_kept >= rows && last_kept != cursor.row && self->main.row_blank(last_kept)) --last_kept;
      shift = std::max(0, last_kept + 1 - rows);
    }
    self->main = resized(self->main, rows, cols, shift);
    self->alt = resized(self->alt, rows, cols, 0);
    if (delta) delta->row -= shift;
    return 1;
  }

  static int on_ignored_pen(void*) { return 1; }
  static int on_ignored_attr(VTermAttr, VTermValue*, void*) { return 1; }
  static int on_ignored_cursor(VTermPos, VTermPos, int, void*) { return 1; }
  static int on_ignored_lineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

  static const VTermStateCallbacks callbacks;

  static Grid resized(const Grid& old, int rows, int cols, int shift) {
    Grid g(rows, cols);
    const int width = std::min(cols, old.cols);
    for (int r = 0; r < rows && r + shift < old.rows; ++r) {
      std::memcpy(g.row(r), old.row(r + shift), sizeof(uint32_t) * width);
      for (const auto& m : old.row_marks(r + shift))
        if (m.col < width) g.row_marks(r).push_back(m);
    }
    return g;
  }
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
  impl_->vt = vterm_new(impl_->main.rows, impl_->main.cols);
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
  impl_->guard.feed(bytes, impl_->main.rows, impl_->main.cols,
                    [vt](std::string_view part) { vterm_input_write(vt, part.data(), part.size()); });
}

void ScreenModel::resize(uint16_t rows, uint16_t cols) {
  const int old_rows = impl_->main.rows;
  vterm_set_size(impl_->vt, std::max<int>(rows, 1), std::max<int>(cols, 1));
  if (impl_->main.rows != old_rows) {
    // libvterm 0.1.4 keeps a scroll region set for the old height, and scrolling it later moves a
    // negative number of bytes. Reset the region as xterm does on a resize, and put the cursor
    // back where it was (setting a region moves it home).
    VTermPos cursor;
    vterm_state_get_cursorpos(impl_->state, &cursor);
    const std::string reset =
        "\x1b[r\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
    vterm_input_write(impl_->vt, reset.data(), reset.size());
  }
}

uint16_t ScreenModel::rows() const { return static_cast<uint16_t>(impl_->active().rows); }
uint16_t ScreenModel::cols() const { return static_cast<uint16_t>(impl_->active().cols); }
bool ScreenModel::alternate_screen() const { return impl_->alt_active; }

std::string ScreenModel::row_text(uint16_t row, uint16_t start, uint16_t width) const {
  const Grid& g = impl_->active();
  std::string out;
  if (row >= g.rows) return out;
  const uint32_t* r = g.row(row);
  const int end = std::min<int>(g.cols, start + width);
  int pending_blanks = 0;
  for (int c = start; c < end; ++c) {
    const uint32_t ch = r[c] & kCharMask;
    if (ch == kWideTail) continue;
    if (ch == 0) {
      ++pending_blanks;
      continue;
    }
    out.append(pending_blanks, ' ');
    pending_blanks = 0;
    append_utf8(out, ch);
    if (!g.row_marks(row).empty())
      if (const auto* marks = g.marks_at(row, c))
        for (char32_t m : *marks) append_utf8(out, m);
  }
  return out;
}

std::string ScreenModel::contents() const {
  const Grid& g = impl_->active();
  std::string out;
  for (int r = 0; r < g.rows; ++r) {
    if (r) out += '\n';
    out += row_text(static_cast<uint16_t>(r), 0, static_cast<uint16_t>(g.cols));
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace halvex::terminal
