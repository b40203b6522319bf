#pragma once
// The server-side mirror of what a terminal program drew: an xterm-compatible screen with a main
// and an alternate grid and no scrollback. Only the text is kept (no colours, attributes or
// cursor), because the snapshot and the busy monitor read nothing else.
//
// libvterm's own screen layer moves every cell of the grid on each scrolled line, which makes it
// the slowest stage of the output path (about a third of what a PTY delivers). This model uses
// libvterm's parser and state layer only and keeps the grids as rows addressed through an index,
// so a scroll rotates a few row numbers and clears one row.
//
// Not thread-safe: the owner serialises all calls (sessions keep it behind a lock).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace halvex::terminal {

class ScreenModel {
 public:
  // A size of 0 counts as 1.
  ScreenModel(uint16_t rows, uint16_t cols);
  ~ScreenModel();
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  // Takes program output in chunks of any size; sequences split between chunks are carried over.
  void feed(std::string_view bytes);
  // Sets both grids to the new size (0 counts as 1). When rows shrink on the main grid, rows
  // above the cursor are dropped so the cursor's row stays visible.
  void resize(uint16_t rows, uint16_t cols);

  uint16_t rows() const;
  uint16_t cols() const;
  bool alternate_screen() const;

  // The text of one visible row of the active grid from column `start` over `width` columns: the
  // cells' contents in column order, an empty cell before a later non-empty one counting as one
  // space, nothing after the last non-empty cell. A wide character appears once.
  std::string row_text(uint16_t row, uint16_t start, uint16_t width) const;
  // Every visible row of the active grid joined with "\n", trailing newlines dropped.
  std::string contents() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvex::terminal
