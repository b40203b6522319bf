#pragma once
// The cells of one screen grid (main or alternate), text only. Rows are reached through a table
// of row pointers, so scrolling a region rotates that table and clears the rows that scroll in
// instead of moving cells.
#include <cstdint>
#include <string>
#include <vector>

namespace halvex::terminal {

class ScreenGrid {
 public:
  // A cell is 0 when empty (never written, or erased); otherwise a code point plus flags.
  static constexpr uint32_t kCodeMask = 0x1FFFFF;
  static constexpr uint32_t kWideHead = 1u << 28;   // left half of a two-column character
  static constexpr uint32_t kWideTail = 1u << 29;   // right half: shows nothing of its own
  static constexpr uint32_t kProtected = 1u << 30;  // kept by a selective erase

  ScreenGrid(int rows, int cols);
  // Rows are reached through pointers into the cells: moving keeps them valid, copying would not.
  ScreenGrid(const ScreenGrid&) = delete;
  ScreenGrid& operator=(const ScreenGrid&) = delete;
  ScreenGrid(ScreenGrid&&) = default;
  ScreenGrid& operator=(ScreenGrid&&) = default;

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Writes a character (`chars`: base then combining marks, 0-terminated) of `width` columns.
  void put(int row, int col, const uint32_t* chars, int width, bool protect) {
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(rows_) ||
        static_cast<unsigned>(col) >= static_cast<unsigned>(cols_))
      return;
    uint32_t* r = row_ptr_[row];
    // The common case: one narrow character over a cell that is no part of a wide one.
    if (width == 1 && chars[1] == 0 && !protect && !any_marks_ && !(r[col] & (kWideHead | kWideTail))) {
      r[col] = chars[0] & kCodeMask;
      return;
    }
    put_slow(row, col, chars, width, protect);
  }

  // Whole rows from `top` to `bottom` (exclusive) move up by `downward` (down when negative);
  // the rows that scroll in are empty.
  void scroll_rows(int top, int bottom, int downward);
  // Copies a block of cells (rows and columns are clipped to the grid).
  void move_cells(int dest_row, int dest_col, int src_row, int src_col, int height, int width);
  void erase(int row0, int row1, int col0, int col1, bool selective);

  bool row_blank(int row) const;
  // The first code point of a cell (0 when empty or outside the grid).
  uint32_t base_at(int row, int col) const {
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(rows_) ||
        static_cast<unsigned>(col) >= static_cast<unsigned>(cols_))
      return 0;
    return row_ptr_[row][col] & kCodeMask;
  }
  std::string row_text(int row, int start, int width) const;
  // A copy at another size; `shift` rows at the top are dropped.
  ScreenGrid resized(int rows, int cols, int shift) const;

 private:
  struct Marks {
    int col;
    std::u32string chars;
  };

  void put_slow(int row, int col, const uint32_t* chars, int width, bool protect);
  void clear_row(int row);
  void drop_marks(int row, int col0, int col1);
  std::vector<Marks>& marks_of(int row) { return marks_[order_[row]]; }
  const std::vector<Marks>& marks_of(int row) const { return marks_[order_[row]]; }

  int rows_, cols_;
  std::vector<uint32_t> cells_;
  std::vector<uint32_t*> row_ptr_;         // visible row -> its cells
  std::vector<int> order_;                 // visible row -> physical row (for the marks)
  std::vector<std::vector<Marks>> marks_;  // combining marks by physical row; rare
  bool any_marks_ = false;
};

}  // namespace halvex::terminal
