#include "terminal/screen_model.h"

#include <gtest/gtest.h>

#include "framework/core/text.h"

#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

namespace halvex::terminal {
namespace {

// Every visible row, trailing blank rows dropped, joined with "\n".
std::string screen_text(const ScreenModel& m) {
  std::vector<std::string> rows;
  for (uint16_t r = 0; r < m.rows(); ++r) rows.push_back(m.row_text(r, 0, m.cols()));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "\n" : "") + rows[i];
  return out;
}

struct StreamCase {
  const char* name;
  uint16_t rows, cols;
  std::string bytes;
  std::string expected;
};

const std::vector<StreamCase>& stream_cases() {
  static const std::vector<StreamCase> cases = {
      {"plain text", 4, 20, "hello", "hello"},
      {"CR LF moves to the next row", 4, 20, "a\r\nb\r\nc", "a\nb\nc"},
      {"scrolls off the top, no scrollback", 3, 20, "1\r\n2\r\n3\r\n4\r\n5", "3\n4\n5"},
      {"a skipped cell before text counts as one space", 4, 20, "\x1b[1;3Hx", "  x"},
      {"printed spaces are content", 4, 20, "$ ", "$ "},
      {"cursor moves leave gaps", 4, 20, "a\x1b[1;5Hb", "a   b"},
      {"erase to end of line", 4, 20, "abcdef\x1b[1;3H\x1b[K", "ab"},
      {"erase to start of line", 4, 20, "abcdef\x1b[1;3H\x1b[1K", "   def"},
      {"erase the display", 4, 20, "abc\r\ndef\x1b[2J", ""},
      {"erase below", 4, 20, "1\r\n2\r\n3\x1b[2;1H\x1b[J", "1"},
      {"erase characters", 4, 20, "abcdef\x1b[1;2H\x1b[2X", "a  def"},
      {"insert characters", 4, 20, "abcdef\x1b[1;2H\x1b[2@", "a  bcdef"},
      {"delete characters", 4, 20, "abcdef\x1b[1;2H\x1b[2P", "adef"},
      {"insert lines", 4, 20, "1\r\n2\r\n3\x1b[2;1H\x1b[L", "1\n\n2\n3"},
      {"delete lines", 4, 20, "1\r\n2\r\n3\x1b[1;1H\x1b[M", "2\n3"},
      {"tab stops every 8 columns", 4, 20, "a\tb", "a       b"},
      {"autowrap", 4, 5, "abcdefg", "abcde\nfg"},
      {"backspace and overwrite", 4, 20, "abc\bX", "abX"},
      {"repeat the last character", 4, 20, "a\x1b[3b", "aaaa"},
      {"save and restore the cursor", 4, 20,
       "ab\x1b"
       "7\r\nxy\x1b"
       "8c",
       "abc\nxy"},
      {"full reset clears everything", 4, 20,
       "abc\r\ndef\x1b"
       "c",
       ""},
      {"reverse index at the top scrolls down", 4, 20, "a\x1b[H\x1bM", "\na"},
      {"scroll region", 4, 20, "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\n", "1\n3\n\n4"},
      {"scroll up within a region", 4, 20, "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[S", "1\n3\n\n4"},
      {"colours and attributes are dropped", 4, 20, "\x1b[1;31mred\x1b[0m \x1b[4mline", "red line"},
      {"a title (OSC) prints nothing", 4, 20, "\x1b]0;my title\x07x\x1b]2;other\x1b\\y", "xy"},
      {"device queries print nothing", 4, 20, "\x1b[c\x1b[6n\x1b[>cz", "z"},
      {"wide characters take two cells", 4, 20, "\xe4\xb8\xad\xe6\x96\x87x", "\xe4\xb8\xad\xe6\x96\x87x"},
      {"text after a wide character lines up", 4, 20, "\xe4\xb8\xad\x1b[1;5Hy", "\xe4\xb8\xad  y"},
      {"a wide character wraps whole", 4, 5, "abcd\xe4\xb8\xad", "abcd\n\xe4\xb8\xad"},
      {"writing over the right half of a wide character clears the left half", 4, 20, "\xe4\xb8\xad\x1b[1;2Hx", " x"},
      {"writing over the left half of a wide character clears the right half", 4, 20,
       "\xe4\xb8\xad"
       "b\x1b[1;1Hx",
       "x b"},
      {"combining marks stay with their base", 4, 20, "e\xcc\x81x", "e\xcc\x81x"},
      {"two combining marks", 4, 20, "a\xcc\x81\xcc\xa7!", "a\xcc\x81\xcc\xa7!"},
      {"invalid UTF-8 becomes U+FFFD", 4, 20,
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"alternate screen (1049) shows its own grid", 4, 20,
       "main\x1b[?1049h"
       "alt",
       "    alt"},
      {"leaving the alternate screen shows the main grid", 4, 20,
       "main\x1b[?1049h"
       "alt\x1b[?1049l",
       "main"},
      {"alternate screen (1047)", 4, 20,
       "main\x1b[?1047h\x1b[H"
       "alt",
       "alt"},
      {"the alternate grid starts empty each time", 4, 20,
       "\x1b[?1049h"
       "one\x1b[?1049l\x1b[?1049h"
       "\x1b[2;1Htwo",
       "\ntwo"},
      {"selective erase keeps protected cells", 4, 20, "\x1b[1\"qab\x1b[0\"qcd\x1b[1;1H\x1b[?2K", "ab"},
      {"insert mode shifts the row", 4, 20, "abc\x1b[1;1H\x1b[4hX\x1b[4l", "Xabc"},
      {"a flood of lines leaves only the last ones", 3, 20,
       "old\x1b[2;5Hstuff\r\n" +
           [] {
             std::string s;
             for (int i = 1; i <= 40; ++i) s += "line " + std::to_string(i) + "\r\n";
             return s;
           }() +
           "end",
       "line 39\nline 40\nend"},
      {"a flood of lines in a scroll region keeps the rows outside it", 5, 20,
       "top\x1b[5;1Hbottom\x1b[2;4r\x1b[4;1H" +
           [] {
             std::string s;
             for (int i = 1; i <= 40; ++i) s += "line " + std::to_string(i) + "\r\n";
             return s;
           }() +
           "end",
       "top\nline 39\nline 40\nend\nbottom"},
      // libvterm 0.1.4 loops forever on these; the model must not.
      {"a repeat before any character prints nothing", 4, 20, "\x1b[5bok", "ok"},
      {"a repeat after a zero-width character alone prints nothing", 4, 20, "\xe2\x80\x8b\x1b[bok", "ok"},
      {"a repeat after a zero-width character repeats its base", 4, 20, "a\xe2\x80\x8b\x1b[2b",
       "a\xe2\x80\x8b"
       "a\xe2\x80\x8b"
       "a\xe2\x80\x8b"},
      {"a repeat wraps like text", 3, 4, "ab\x1b[4b", "abbb\nbb"},
      {"a wide character repeated in a one-column screen is not printed", 3, 1, "\xe4\xb8\xad\x1b[3bz",
       "\n\xe4\xb8\xad\nz"},
      {"a combining mark after a last-column character stays with it", 4, 5,
       "abcde\xcc\x81"
       "f",
       "abcde\xcc\x81\nf"},
      {"a zero-width character after a wide character in the last columns stays with it", 4, 5,
       "abc\xe4\xb8\xad\xe2\x80\x8b", "abc\xe4\xb8\xad\xe2\x80\x8b"},
      {"a combining mark with nothing before it is dropped", 4, 20, "\xcc\x81x\r\xcc\x81", "x"},
      {"the line-drawing set applies after a non-ASCII character", 4, 20, "\x1b(0\xc3\xa9q\x1b(Bq",
       "\xc3\xa9\xe2\x94\x80q"},
      {"an OSC with a control inside, in any pieces", 4, 20, "\x1b]P\x02\x1b\\ok", "ok"},
      {"a combining mark does not bring back an erased character", 4, 20, "ab\x1b[1K\xcc\x81", ""},
      {"a C1 code point then a repeat", 4, 20, "a\xc2\x85\x1b[3b", "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  return cases;
}

TEST(ScreenModel, ByteStreamsGiveTheExpectedRows) {
  for (const auto& c : stream_cases()) {
    ScreenModel m(c.rows, c.cols);
    m.feed(c.bytes);
    EXPECT_EQ(screen_text(m), c.expected) << c.name;
  }
}

TEST(ScreenModel, TheStreamSplitAtAnyByteGivesTheSameRows) {
  for (const auto& c : stream_cases()) {
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      ScreenModel m(c.rows, c.cols);
      m.feed(std::string_view(c.bytes).substr(0, cut));
      m.feed(std::string_view(c.bytes).substr(cut));
      ASSERT_EQ(screen_text(m), c.expected) << c.name << " split at " << cut;
    }
    ScreenModel bytewise(c.rows, c.cols);
    for (char b : c.bytes) bytewise.feed(std::string_view(&b, 1));
    EXPECT_EQ(screen_text(bytewise), c.expected) << c.name << " fed byte by byte";
  }
}

TEST(ScreenModel, RowTextReadsAColumnRange) {
  ScreenModel m(2, 20);
  m.feed("abc  def\x1b[1;12Hx");
  EXPECT_EQ(m.row_text(0, 0, 20), "abc  def   x");
  EXPECT_EQ(m.row_text(0, 2, 4), "c  d");
  EXPECT_EQ(m.row_text(0, 8, 2), "");
  EXPECT_EQ(m.row_text(1, 0, 20), "");
  EXPECT_EQ(m.row_text(5, 0, 20), "");  // beyond the grid
}

TEST(ScreenModel, ContentsJoinsRowsAndDropsTrailingNewlines) {
  ScreenModel m(5, 10);
  m.feed("a\r\n\r\nb");
  EXPECT_EQ(m.contents(), "a\n\nb");
  ScreenModel empty(3, 10);
  EXPECT_EQ(empty.contents(), "");
}

TEST(ScreenModel, ZeroSizeCountsAsOne) {
  ScreenModel m(0, 0);
  EXPECT_EQ(m.rows(), 1);
  EXPECT_EQ(m.cols(), 1);
  m.feed("abc");
  EXPECT_EQ(m.contents(), "c");
  m.resize(0, 0);
  EXPECT_EQ(m.rows(), 1);
  EXPECT_EQ(m.cols(), 1);
}

TEST(ScreenModel, ShrinkingKeepsTheCursorRowVisible) {
  ScreenModel m(5, 10);
  m.feed("1\r\n2\r\n3\r\n4\r\n5");
  m.resize(3, 10);
  EXPECT_EQ(m.rows(), 3);
  EXPECT_EQ(screen_text(m), "3\n4\n5");
  m.feed("x\r\ny");  // the cursor moved along with its row
  EXPECT_EQ(screen_text(m), "4\n5x\ny");
}

TEST(ScreenModel, ShrinkingDropsBlankRowsBelowTheCursorFirst) {
  ScreenModel m(5, 10);
  m.feed("1\r\n2");
  m.resize(3, 10);
  EXPECT_EQ(screen_text(m), "1\n2");
}

TEST(ScreenModel, ResizingColumnsCutsAndKeepsText) {
  ScreenModel m(3, 10);
  m.feed("abcdefghij\r\nxy");
  m.resize(3, 4);
  EXPECT_EQ(m.cols(), 4);
  EXPECT_EQ(screen_text(m), "abcd\nxy");
  m.resize(4, 12);
  EXPECT_EQ(m.rows(), 4);
  EXPECT_EQ(m.cols(), 12);
  EXPECT_EQ(screen_text(m), "abcd\nxy");
  m.feed("z\r\n0123456789AB");
  EXPECT_EQ(screen_text(m), "abcd\nxyz\n0123456789AB");
}

TEST(ScreenModel, ResizeAppliesToBothGrids) {
  ScreenModel m(4, 10);
  m.feed(
      "main text\x1b[?1049h\x1b[H"
      "alternate!");
  EXPECT_TRUE(m.alternate_screen());
  m.resize(4, 5);
  EXPECT_EQ(m.cols(), 5);
  EXPECT_EQ(screen_text(m), "alter");
  m.feed("\x1b[?1049l");
  EXPECT_FALSE(m.alternate_screen());
  EXPECT_EQ(m.cols(), 5);
  EXPECT_EQ(screen_text(m), "main ");
}

std::string many_lines(int n, const std::string& line) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

// The same streams through libvterm's own screen layer must give the same text: the model keeps
// libvterm's parser and state and only replaces how the cells are stored.
std::string reference_text(uint16_t rows, uint16_t cols, std::string_view bytes) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(
      vt, [](const char*, size_t, void*) {}, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  // Written in pieces that never go on from non-ASCII to ASCII: in one write libvterm decodes
  // such ASCII as UTF-8 and skips the line-drawing set, which no terminal does.
  size_t start = 0;
  for (size_t i = 1; i <= bytes.size(); ++i) {
    if (i == bytes.size() ||
        (static_cast<unsigned char>(bytes[i]) < 0x80 && static_cast<unsigned char>(bytes[i - 1]) >= 0x80)) {
      vterm_input_write(vt, bytes.data() + start, i - start);
      start = i;
    }
  }
  std::vector<std::string> lines;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    int blanks = 0;
    std::vector<VTermScreenCell> cells(cols);
    for (int c = 0; c < cols; ++c) vterm_screen_get_cell(screen, VTermPos{r, c}, &cells[c]);
    constexpr uint32_t kTail = 0xFFFFFFFF;
    for (int c = 0; c < cols; ++c) {
      const VTermScreenCell& cell = cells[c];
      // libvterm leaves the other half of a wide character behind when one half is written
      // over; xterm (and the model) clear it. Read such halves as empty. (libvterm reports a
      // cell as wide whenever a right half follows it, so the character itself is checked; the
      // only wide characters in these streams are CJK ideographs.)
      auto wide = [](uint32_t cp) { return cp >= 0x4E00 && cp <= 0x9FFF; };
      const bool orphan_tail = cell.chars[0] == kTail && (c == 0 || !wide(cells[c - 1].chars[0]));
      const bool orphan_head = wide(cell.chars[0]) && (c + 1 >= cols || cells[c + 1].chars[0] != kTail);
      if (cell.chars[0] == kTail && !orphan_tail) continue;
      if (cell.chars[0] == 0 || orphan_tail || orphan_head) {
        ++blanks;
        continue;
      }
      line.append(blanks, ' ');
      blanks = 0;
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
        uint32_t cp = cell.chars[i];
        if (cp < 0x80)
          line += static_cast<char>(cp);
        else if (cp < 0x800)
          line += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000)
          line += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                   static_cast<char>(0x80 | (cp & 0x3F))};
        else
          line += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                   static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
      }
    }
    lines.push_back(line);
  }
  vterm_free(vt);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

TEST(ScreenModel, AgreesWithLibvtermsScreenLayer) {
  // A generated stream mixing text, line ends, cursor moves, erasing, insert/delete, scroll
  // regions, wide and combining characters and the alternate screen. (Not REP: libvterm's screen
  // layer writes past the end of a row when it repeats a wide character at the right margin.)
  const std::vector<std::string> pieces = {
      "lorem ipsum ", "dolor\r\n", "\x1b[3;7H", "\x1b[K", "\x1b[1J", "\x1b[2@", "\x1b[3P", "\x1b[2X", "\x1b[L",
      "\x1b[2M", "\x1b[2;6r", "\x1b[r", "\x1b[S", "\x1b[T", "\x1bM", "\n", "\t|", "\x1b[H",
      // (A combining mark is kept away from the last column: libvterm moves one that follows a
      // character there to the next row, which the model deliberately does not, as xterm.)
      "\xe4\xb8\xad\xe6\x96\x87", "\x1b[1Ge\xcc\x81", "\x1b[?1049h", "\x1b[?1049l", "\x1b[10;1H", "\x1b[99C", "\x1b[J",
      "0123456789", "\x1b[4h", "\x1b[4l",
      "\x1b"
      "7",
      "\x1b"
      "8",
      "\x1b[6;30H",
      // Long runs of lines (which the model does not draw when they only scroll off), and what
      // must keep it from skipping: charset shifts, line feeds without CR, a scroll region.
      many_lines(30, "a line of plain text\r\n"), many_lines(12, "x\r\n"), many_lines(25, "tab\tand\bback\r\n"),
      many_lines(28, "no carriage return\n"), "\x0e", "\x0f", "\x1b(0", "\x1b(B", "\x1b[?7l", "\x1b[?7h", "\x1b[?6h",
      "\x1b[?6l", "\x1b[20h", "\x1b[20l",
      "\x1b"
      "c",
      "\x0b", "\x0c", "a very long line that wraps around the right margin of narrow screens\r\n"};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 1000; ++round) {
    std::string stream;
    const int length = 5 + static_cast<int>(next() % 60);
    for (int i = 0; i < length; ++i) stream += pieces[next() % pieces.size()];
    const uint16_t rows = 3 + next() % 10, cols = 8 + next() % 40;
    ScreenModel m(rows, cols);
    m.feed(stream);
    ASSERT_EQ(screen_text(m), reference_text(rows, cols, stream))
        << "round " << round << " rows " << rows << " cols " << cols << " stream " << ::testing::PrintToString(stream);
  }
}

// Program output is arbitrary: a binary file sent to the terminal, a broken escape sequence, a
// count far beyond the screen. None of it may crash or hang the model. (libvterm 0.1.4 alone
// crashes on a scroll count larger than the screen, on a scroll region kept across a resize, and
// loops forever on REP after a C1 code point.)
TEST(ScreenModel, SurvivesArbitraryOutput) {
  const std::vector<StreamCase> known = {
      {"scroll up far beyond the screen", 5, 10, "abc\x1b[999S\x1b[99999999999999999999T", ""},
      {"insert and delete lines beyond the screen", 5, 10, "abc\x1b[500L\x1b[500M", ""},
      {"a scroll region beyond the screen", 5, 10, "\x1b[3;900r\x1b[900;1H\n\n\nx", "\n\n\n\nx"},
      {"insert and erase characters beyond the row", 5, 10, "abcdef\x1b[1;3H\x1b[999@\x1b[999X", "ab"},
      {"many sub-parameters before REP", 5, 10, "x\x1b[:::::::::::::::::::b", "xx"},
      {"many parameters", 5, 10, "\x1b[" + std::string(18, ';') + "8hx", "x"},
      {"many sub-parameters in SGR", 5, 10, "\x1b[" + std::string(17, ':') + "mx", "x"},
      {"many parameters in SGR colours", 5, 10,
       "\x1b[38:2:" + std::string(40, ':') + "48;5;" + std::string(40, ';') + "mx", "x"},
      {"repeat far beyond the screen", 5, 10, "x\x1b[999999b",
       "xxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx"},
      {"repeat far beyond the screen, ending within a row", 5, 10, "x\x1b[999994b",
       "xxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx\nxxxxx"},
  };
  for (const auto& c : known) {
    ScreenModel m(c.rows, c.cols);
    m.feed(c.bytes);
    EXPECT_EQ(screen_text(m), c.expected) << c.name;
  }

  // A cursor saved on a larger screen is restored onto the smaller one's edge.
  ScreenModel saved(10, 10);
  saved.feed(
      "\x1b[10;10H\x1b"
      "7");
  saved.resize(3, 3);
  saved.feed(
      "\x1b"
      "8x\bX\ry");
  EXPECT_EQ(screen_text(saved), "\n\nyXx");  // x in the last column of the last row

  ScreenModel region(20, 10);
  region.feed("\x1b[2;20r\x1b[20;1Hbottom");
  region.resize(9, 10);
  region.feed("\x1b[S\r\nnext\x1b[5L");
  EXPECT_EQ(region.rows(), 9);

  const char finals[] = "@ABCDEFGHIJKLMPSTXZ`abcdefghilmnpqrstuxyz";
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const int parts = 1 + static_cast<int>(next() % 40);
    for (int i = 0; i < parts; ++i) {
      switch (next() % 9) {
        case 0:
          s += "\x1b[";
          if (next() % 3 == 0) s += "?";
          s += std::to_string(next() % 300);
          if (next() % 2) s += ";" + std::to_string(next() % 300);
          s += finals[next() % (sizeof finals - 1)];
          break;
        case 1: s += "\xe4\xb8\xad"; break;
        case 2: s += "e\xcc\x81"; break;
        case 3: s += static_cast<char>(next() % 256); break;
        case 4: s += "\x1b" + std::string(1, static_cast<char>(0x20 + next() % 0x5f)); break;
        case 5: s += "\x1b]0;title\x07"; break;
        case 6: s += "\xc2" + std::string(1, static_cast<char>(0x80 + next() % 32)); break;
        case 7: s += "abc\r\n"; break;
        case 8: s += "\x1b[?1049h"; break;
      }
    }
    const uint16_t rows = 1 + next() % 30, cols = 1 + next() % 100;
    ScreenModel m(rows, cols);
    m.feed(s);
    if (next() % 3 == 0) {
      m.resize(1 + next() % 30, 1 + next() % 100);
      m.feed(s);
    }
    const std::string text = m.contents();
    ASSERT_EQ(utf8_lossy(text), text) << "round " << round;
  }
}

}  // namespace
}  // namespace halvex::terminal
