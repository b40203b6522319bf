#pragma once
// The page's font stacks (CSS `font-family` lists held in `--font-*` custom properties) without
// the families that cannot match on this machine. WebKit looks up each family of a stack, in
// order, once for every size, weight and style the page uses, and a family that is not installed
// costs a full font match each time; on the first style resolution of the shell that was most of
// the page's start. A family that cannot match is skipped by the engine anyway, so a stack
// without it draws the same text.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/assets.h"

namespace halvex::fonts {

struct Family {
  std::string name;
  bool quoted = false;  // a quoted name is always a family; an unquoted one may be a keyword
};

// Splits a `font-family` value into its families; empty when the value is anything else (a
// `var()`, an unclosed quote, an empty entry).
std::vector<Family> parse_family_list(std::string_view value);

// The value again, quoted names quoted.
std::string format_family_list(const std::vector<Family>& families);

// The unquoted names the engine resolves without fontconfig (generic families, the system font,
// its own -webkit- names): never dropped, whatever this machine has.
bool is_keyword(const Family& family);

// Answers whether a family name may match an installed font.
using FamilyCheck = std::function<bool(const std::string& family)>;

// A style sheet that sets every `--font-*` property `css` declares exactly once to its stack
// without the families `may_match` rejects; empty when no stack changes. Keywords stay, and a
// stack that would be left without a family stays whole.
std::string font_stack_override(std::string_view css, const FamilyCheck& may_match);

// The same for the style sheets the embedded page links from its <head> ("/index.html").
std::string page_font_stack_override(std::span<const assets::EmbeddedAsset> table, const FamilyCheck& may_match);

}  // namespace halvex::fonts
