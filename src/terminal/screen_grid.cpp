/*
 * Stores a terminal screen as one flat array of cells reached through a pointer per visible row.
 * Scrolling reorders row_ptr_ and order_ together, so the cells stay where they are and a visible
 * row still finds its combining marks, which are kept by physical row. While any_marks_ is false,
 * the work on marks is skipped.
 */
#include "terminal/screen_grid.h"

#include <algorithm>
#include <cstring>

#include "framework/core/text.h"

namespace halvex::terminal {

ScreenGrid::ScreenGrid(int rows, int cols)
    : rows_(rows),
      cols_(cols),
      cells_(static_cast<size_t>(rows) * cols, 0),
      row_ptr_(rows),
      order_(rows),
      marks_(rows) {
  for (int r = 0; r < rows; ++r) {
    order_[r] = r;
    row_ptr_[r] = cells_.data() + static_cast<size_t>(r) * cols;
  }
}

// Relies on put having checked row and col, so only the right edge is clipped here.
void ScreenGrid::put_slow(int row, int col, const uint32_t* chars, int width, bool protect) {
  uint32_t* r = row_ptr_[row];
  width = std::max(width, 1);
  const int end = std::min(col + width, cols_);
  // Writing over either half of a wide character leaves no half behind, as xterm does.
  if ((r[col] & kWideTail) && col > 0) r[col - 1] = 0;
  if (end < cols_ && (r[end] & kWideTail)) r[end] = 0;

  const uint32_t flags = protect ? kProtected : 0;
  // A two-column character at column 79 of 80 has end 80 and fills one cell, so it gets no
  // kWideHead.
  r[col] = (chars[0] & kCodeMask) | flags | (end - col > 1 ? kWideHead : 0);
  for (int c = col + 1; c < end; ++c) r[c] = kWideTail | flags;

  // Marks belong to the character being replaced and would otherwise show on the new one.
  drop_marks(row, col, end);
  // A zero base already ends the array, so chars[1] is looked at only after chars[0].
  if (chars[0] && chars[1]) {
    Marks extra{col, {}};
    for (int i = 1; chars[i]; ++i) extra.chars.push_back(chars[i]);
    marks_of(row).push_back(std::move(extra));
    any_marks_ = true;
  }
}

void ScreenGrid::clear_row(int row) {
  std::memset(row_ptr_[row], 0, sizeof(uint32_t) * cols_);
  if (any_marks_) marks_of(row).clear();
}

void ScreenGrid::drop_marks(int row, int col0, int col1) {
  if (!any_marks_) return;
  auto& m = marks_of(row);
  std::erase_if(m, [&](const Marks& x) { return x.col >= col0 && x.col < col1; });
}

void ScreenGrid::scroll_rows(int top, int bottom, int downward) {
  top = std::clamp(top, 0, rows_);
  bottom = std::clamp(bottom, top, rows_);
  const int height = bottom - top;
  if (height == 0 || downward == 0) return;
  // Scrolling by more than the region's height just empties it, and the limit keeps the rotation
  // inside the region.
  const int n = std::min(std::abs(downward), height);
  auto rotate = [&](auto& table) {
    auto first = table.begin() + top, last = table.begin() + bottom;
    if (downward > 0)
      std::rotate(first, first + n, last);
    else
      std::rotate(first, last - n, last);
  };
  // Both tables must turn alike, or marks would appear on the wrong rows. With top 2, bottom 5 and
  // downward 1, rows 3 and 4 become 2 and 3, and old row 2 lands at 4, where it is cleared for
  // reuse.
  rotate(row_ptr_);
  rotate(order_);
  if (downward > 0) {
    for (int r = bottom - n; r < bottom; ++r) clear_row(r);
  } else {
    for (int r = top; r < top + n; ++r) clear_row(r);
  }
}

void ScreenGrid::move_cells(int dest_row, int dest_col, int src_row, int src_col, int height, int width) {
  // Cuts off columns left of the grid on either side by the same amount, so source and destination
  // stay aligned. With dest_col -2, src_col 1 and width 5, skip is 2 and three cells go from
  // column 3 to column 0.
  const int skip = std::max({0, -dest_col, -src_col});
  dest_col += skip;
  src_col += skip;
  width = std::min({width - skip, cols_ - dest_col, cols_ - src_col});
  if (height <= 0 || width <= 0) return;
  auto copy_row = [&](int i) {
    const int from = src_row + i, to = dest_row + i;
    if (from < 0 || from >= rows_ || to < 0 || to >= rows_) return;
    // Source and destination may overlap within one row, which memmove allows and memcpy does not.
    std::memmove(row_ptr_[to] + dest_col, row_ptr_[from] + src_col, sizeof(uint32_t) * width);
    if (!any_marks_) return;
    // Carry the combining marks along with their cells.
    std::vector<Marks> moved;
    // Gathered before drop_marks runs, because both rows can be the same one.
    for (const auto& m : marks_of(from))
      if (m.col >= src_col && m.col < src_col + width) moved.push_back({m.col - src_col + dest_col, m.chars});
    drop_marks(to, dest_col, dest_col + width);
    for (auto& m : moved) marks_of(to).push_back(std::move(m));
  };
  // Copy in the order that never overwrites a source row before it was read.
  if (dest_row > src_row) {
    for (int i = height - 1; i >= 0; --i) copy_row(i);
  } else {
    for (int i = 0; i < height; ++i) copy_row(i);
  }
}

void ScreenGrid::erase(int row0, int row1, int col0, int col1, bool selective) {
  const int c0 = std::clamp(col0, 0, cols_), c1 = std::clamp(col1, c0, cols_);
  for (int row = std::max(row0, 0); row < std::min(row1, rows_); ++row) {
    uint32_t* r = row_ptr_[row];
    if (selective) {
      for (int c = c0; c < c1; ++c)
        if (!(r[c] & kProtected)) r[c] = 0;
    } else {
      std::memset(r + c0, 0, sizeof(uint32_t) * (c1 - c0));
    }
    drop_marks(row, c0, c1);
  }
}

bool ScreenGrid::row_blank(int row) const {
  const uint32_t* r = row_ptr_[row];
  for (int c = 0; c < cols_; ++c)
    if (r[c] != 0) return false;
  return true;
}

std::string ScreenGrid::row_text(int row, int start, int width) const {
  std::string out;
  if (row < 0 || row >= rows_) return out;
  const uint32_t* r = row_ptr_[row];
  const int end = std::min(cols_, start + width);
  // Blanks are written only when a character follows them, so trailing ones are left out: A,
  // empty, B, empty gives "A B".
  int pending_blanks = 0;
  for (int c = std::max(start, 0); c < end; ++c) {
    if (r[c] & kWideTail) continue;
    const uint32_t cp = r[c] & kCodeMask;
    if (cp == 0) {
      ++pending_blanks;
      continue;
    }
    out.append(pending_blanks, ' ');
    pending_blanks = 0;
    append_utf8(out, cp);
    if (any_marks_)
      for (const auto& m : marks_of(row))
        if (m.col == c)
          for (char32_t mark : m.chars) append_utf8(out, mark);
  }
  return out;
}

ScreenGrid ScreenGrid::resized(int rows, int cols, int shift) const {
  ScreenGrid g(rows, cols);
  const int width = std::min(cols, cols_);
  // With 24 old rows, 20 new ones and shift 4, old rows 4 to 23 become 0 to 19. Cells without a
  // source keep the 0 the constructor gave them.
  for (int r = 0; r < rows && r + shift < rows_; ++r) {
    std::memcpy(g.row_ptr_[r], row_ptr_[r + shift], sizeof(uint32_t) * width);
    if (!any_marks_) continue;
    for (const auto& m : marks_of(r + shift))
      if (m.col < width) {
        g.marks_of(r).push_back(m);
        g.any_marks_ = true;
      }
  }
  return g;
}

}  // namespace halvex::terminal
