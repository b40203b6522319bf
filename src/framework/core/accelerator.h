#pragma once
// Keyboard shortcut texts as the page writes them: modifier names and one key joined by "+"
// ("CommandOrControl+Shift+Space", "Alt+F2"). Names are read without regard to case.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace halvex {

struct Accelerator {
  bool control = false;  // CommandOrControl, CmdOrCtrl, Control, Ctrl
  bool alt = false;      // Alt, Option
  bool shift = false;    // Shift
  bool super = false;    // Super, Meta, Command, Cmd
  uint32_t keysym = 0;   // the key's X keysym (lower-case letters)
};

// Fails with the reason ("unknown key `Bogus`", "unknown modifier `Foo`", "empty key in `Ctrl+`").
Result<Accelerator> parse_accelerator(std::string_view text);

// Whether the shortcut may be taken from the whole desktop: a key grabbed without a modifier
// never reaches any program again (a bare "A" would eat every "a" the user types), so only the
// function keys F1-F24 may stand alone. Fails with the reason.
Result<void> check_desktop_wide(const Accelerator& accelerator);

}  // namespace halvex
