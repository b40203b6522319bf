/*
 * Turns a shortcut text into modifier flags and one X keysym, and judges whether the result may be
 * taken from the whole desktop. parse_accelerator() cuts the text at each "+", gives every piece
 * but the last to set_modifier() and the last to key_of(). Parsing accepts a bare key, so a caller
 * that wants a desktop-wide shortcut has to ask check_desktop_wide() as well.
 */
#include "framework/core/accelerator.h"

#include <optional>
#include <utility>
#include <vector>

#include "framework/core/text.h"

namespace halvex {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale and other UTF-8 bytes
// stay as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Named keys and their X keysyms.
constexpr std::pair<std::string_view, uint32_t> kNamedKeys[] = {
    {"space", 0x20},        {"enter", 0xff0d},     {"return", 0xff0d},    {"escape", 0xff1b},     {"esc", 0xff1b},
    {"tab", 0xff09},        {"backspace", 0xff08}, {"delete", 0xffff},    {"del", 0xffff},        {"insert", 0xff63},
    {"home", 0xff50},       {"end", 0xff57},       {"pageup", 0xff55},    {"pagedown", 0xff56},   {"left", 0xff51},
    {"up", 0xff52},         {"right", 0xff53},     {"down", 0xff54},      {"arrowleft", 0xff51},  {"arrowup", 0xff52},
    {"arrowright", 0xff53}, {"arrowdown", 0xff54}, {"comma", 0x2c},       {"period", 0x2e},       {"slash", 0x2f},
    {"semicolon", 0x3b},    {"quote", 0x27},       {"bracketleft", 0x5b}, {"bracketright", 0x5d}, {"backslash", 0x5c},
    {"minus", 0x2d},        {"equal", 0x3d},       {"backquote", 0x60},
};

std::optional<uint32_t> key_of(std::string_view token) {
  std::string name = lower(token);
  if (name.size() == 1) {
    char c = name[0];
    // For these characters the keysym equals the ASCII code: "A" is lowered to "a" and gives 0x61.
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<uint32_t>(c);
    if (std::string_view(",./;'[]\\-=`").find(c) != std::string_view::npos) return static_cast<uint32_t>(c);
  }
  // The page's key codes: "KeyA", "Digit1".
  if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z') return name[3];
  if (name.size() == 6 && name.starts_with("digit") && name[5] >= '0' && name[5] <= '9') return name[5];
  // No named key starts with "f", so a short name that does can be refused here without consulting
  // the table. A lone "f" was already taken as a letter.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      n = n * 10 + (name[i] - '0');
    }
    // Function keys have consecutive keysyms: F1 gives 0xffbe and F12 gives 0xffbe + 11 = 0xffc9.
    if (n >= 1 && n <= 24) return 0xffbe + static_cast<uint32_t>(n - 1);
    return std::nullopt;
  }
  for (auto [key, sym] : kNamedKeys)
    if (key == name) return sym;
  return std::nullopt;
}

bool set_modifier(std::string_view token, Accelerator& out) {
  std::string name = lower(token);
  // Each assignment sets the flag and is also the true answer, so a repeated modifier is no error.
  // "Command" alone means super, while "CommandOrControl" means control.
  if (name == "commandorcontrol" || name == "cmdorctrl" || name == "control" || name == "ctrl")
    return out.control = true;
  if (name == "alt" || name == "option") return out.alt = true;
  if (name == "shift") return out.shift = true;
  if (name == "super" || name == "meta" || name == "command" || name == "cmd") return out.super = true;
  return false;
}

}  // namespace

Result<void> check_desktop_wide(const Accelerator& accelerator) {
  constexpr uint32_t kF1 = 0xffbe;
  constexpr uint32_t kF24 = 0xffd5;
  // One modifier is enough, Shift included.
  if (accelerator.control || accelerator.alt || accelerator.shift || accelerator.super) return {};
  if (accelerator.keysym >= kF1 && accelerator.keysym <= kF24) return {};
  return fail(
      "a key without Ctrl, Alt, Shift or Super would be taken from every program (only F1-F24 may stand alone)");
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    // Without a further "+" the count is npos, which takes the rest of the text. Each pass adds a
    // piece, even for an empty text, so tokens.back() below has something to read.
    tokens.push_back(trim_white_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Accelerator out;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    // "+" cannot be the key itself: "Ctrl++" splits into "Ctrl" and two empty pieces, and the
    // first empty one fails here.
    if (tokens[i].empty()) return fail("empty modifier in `" + std::string(text) + "`");
    if (!set_modifier(tokens[i], out)) return fail("unknown modifier `" + std::string(tokens[i]) + "`");
  }
  std::string_view key = tokens.back();
  if (key.empty()) return fail("empty key in `" + std::string(text) + "`");
  auto sym = key_of(key);
  if (!sym) return fail("unknown key `" + std::string(key) + "`");
  out.keysym = *sym;
  return out;
}

}  // namespace halvex
