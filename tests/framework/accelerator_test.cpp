/*
 * Checks parse_accelerator and check_desktop_wide through tables of texts. Each text goes to the
 * parser, whose result holds either four modifier flags and a keysym or an error string, and the
 * last test hands the parsed value on to the desktop-wide rule. The result is asserted before it
 * is dereferenced, so a row that fails to parse ends its test instead of reading a value that is
 * not there.
 */
#include <gtest/gtest.h>

#include "framework/core/accelerator.h"

using namespace halvex;

TEST(Accelerator, ThePagesFormsAreRead) {
  struct Case {
    const char* text;
    bool control, alt, shift, super;
    // Character keys are expected as their lower-case character code, so `K` gives 'k', while
    // named keys use X11 keysyms: F1 is 0xffbe, which puts F24 at 0xffbe + 23 = 0xffd5.
    uint32_t keysym;
  } cases[] = {
      {"CommandOrControl+Alt+K", true, true, false, false, 'k'},
      {"CmdOrCtrl+Shift+Space", true, false, true, false, 0x20},
      {"Control+F12", true, false, false, false, 0xffc9},
      {"ctrl + alt + delete", true, true, false, false, 0xffff},
      {"Super+Up", false, false, false, true, 0xff52},
      {"Meta+Option+7", false, true, false, true, '7'},
      {"Alt+KeyZ", false, true, false, false, 'z'},
      {"Shift+Digit0", false, false, true, false, '0'},
      {"F1", false, false, false, false, 0xffbe},
      {"F24", false, false, false, false, 0xffd5},
      {"Alt+Enter", false, true, false, false, 0xff0d},
      {"Alt+PageDown", false, true, false, false, 0xff56},
      {"Ctrl+/", true, false, false, false, '/'},
      {"Ctrl+Comma", true, false, false, false, ','},
  };
  for (const auto& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->control, c.control) << c.text;
    EXPECT_EQ(a->alt, c.alt) << c.text;
    EXPECT_EQ(a->shift, c.shift) << c.text;
    EXPECT_EQ(a->super, c.super) << c.text;
    EXPECT_EQ(a->keysym, c.keysym) << c.text;
  }
}

TEST(Accelerator, UnreadableTextsSayWhy) {
  struct Case {
    const char* text;
    // The exact text also fixes which fault wins: `Ctrl+Bogus+` has both an unknown modifier and
    // an empty key, and the modifier is the one reported.
    const char* error;
  } cases[] = {
      {"Ctrl+Bogus+", "unknown modifier `Bogus`"},
      {"Ctrl+", "empty key in `Ctrl+`"},
      {"Ctrl+Bogus", "unknown key `Bogus`"},
      {"K+Ctrl", "unknown modifier `K`"},
      {"+K", "empty modifier in `+K`"},
      {"F25", "unknown key `F25`"},
      {"F0", "unknown key `F0`"},
      {"Ctrl+Alt", "unknown key `Alt`"},
  };
  for (const auto& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_FALSE(a) << c.text;
    EXPECT_EQ(a.error(), c.error) << c.text;
  }
}

TEST(Accelerator, OnlyFunctionKeysMayStandAloneDesktopWide) {
  struct Case {
    const char* text;
    // One modifier of any kind is enough, even Shift: `1` is refused but `Shift+1` passes.
    bool allowed;
  } cases[] = {
      {"A", false},
      {"1", false},
      {"Space", false},
      {"Enter", false},
      {"Escape", false},
      {"Up", false},
      {"Comma", false},
      {"F1", true},
      {"F12", true},
      {"F24", true},
      {"Shift+1", true},
      {"Alt+A", true},
      {"CommandOrControl+Shift+1", true},
      {"Super+Space", true},
  };
  for (const auto& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text;
    auto checked = check_desktop_wide(*a);
    EXPECT_EQ(static_cast<bool>(checked), c.allowed) << c.text;
    if (!checked) {
      EXPECT_EQ(checked.error(),
                "a key without Ctrl, Alt, Shift or Super would be taken from every program (only F1-F24 may stand "
                "alone)");
    }
  }
}
