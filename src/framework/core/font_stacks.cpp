#include "framework/core/font_stacks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace halvex::fonts {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An unquoted family: identifiers separated by spaces, as CSS allows.
bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ' ' ||
           static_cast<unsigned char>(c) >= 0x80;
  });
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

struct Declaration {
  size_t value_begin;
  size_t value_end;
};

// The end of a declaration's value: the `;` or `}` outside quotes, or npos.
size_t value_end(std::string_view css, size_t from) {
  char quote = 0;
  for (size_t i = from; i < css.size(); ++i) {
    char c = css[i];
    if (quote) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' || c == '}') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<Family> parse_family_list(std::string_view value) {
  std::vector<Family> out;
  size_t i = 0;
  while (true) {
    while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
    if (i == value.size()) return {};
    Family family;
    if (value[i] == '"' || value[i] == '\'') {
      const char quote = value[i++];
      size_t close = value.find(quote, i);
      if (close == std::string_view::npos) return {};
      family.name = std::string(value.substr(i, close - i));
      family.quoted = true;
      // Written back in double quotes inside a rule: a name that could end either is left alone.
      if (family.name.empty() || family.name.find_first_of("\"\\;{}") != std::string::npos) return {};
      i = close + 1;
      while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
    } else {
      size_t comma = value.find(',', i);
      std::string_view name =
          trim(value.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
      if (!plain_name(name)) return {};
      family.name = std::string(name);
      i = comma == std::string_view::npos ? value.size() : comma;
    }
    out.push_back(std::move(family));
    if (i == value.size()) return out;
    if (value[i] != ',') return {};
    ++i;
  }
}

std::string format_family_list(const std::vector<Family>& families) {
  std::string out;
  for (const auto& f : families) {
    if (!out.empty()) out += ", ";
    out += f.quoted ? "\"" + f.name + "\"" : f.name;
  }
  return out;
}

bool is_keyword(const Family& family) {
  if (family.quoted) return false;
  // The generic families and the system font, which the engine resolves itself. Other reserved
  // names (ui-monospace, ui-serif, ui-rounded, -apple-system) are handed to fontconfig by
  // WebKitGTK as family names, a full match each, so they are checked as families are.
  static constexpr std::array<std::string_view, 14> kKeywords = {
      "serif", "sans-serif", "cursive",       "fantasy", "monospace", "system-ui", "math",
      "emoji", "fangsong",   "ui-sans-serif", "inherit", "initial",   "unset",     "revert"};
  const std::string name = lower(family.name);
  if (name.starts_with("-webkit-")) return true;
  return std::find(kKeywords.begin(), kKeywords.end(), name) != kKeywords.end();
}

std::string font_stack_override(std::string_view css, const FamilyCheck& may_match) {
  // Every declaration of a `--font-*` property, by name; a property declared more than once (a
  // theme or a media query changing it) is left to the page.
  std::map<std::string, std::vector<Declaration>> declared;
  for (size_t at = css.find("--font-"); at != std::string_view::npos; at = css.find("--font-", at + 1)) {
    if (at > 0 && is_name_char(css[at - 1])) continue;
    size_t end = at + 7;
    while (end < css.size() && is_name_char(css[end])) ++end;
    size_t colon = end;
    while (colon < css.size() && std::isspace(static_cast<unsigned char>(css[colon]))) ++colon;
    if (colon == css.size() || css[colon] != ':') continue;  // a use, var(--font-x), not a declaration
    size_t stop = value_end(css, colon + 1);
    if (stop == std::string_view::npos) continue;
    declared[std::string(css.substr(at, end - at))].push_back({colon + 1, stop});
  }

  std::string rules;
  for (const auto& [name, declarations] : declared) {
    if (declarations.size() != 1) continue;
    const auto& d = declarations.front();
    auto families = parse_family_list(css.substr(d.value_begin, d.value_end - d.value_begin));
    if (families.empty()) continue;
    std::vector<Family> kept;
    for (auto& f : families)
      if (is_keyword(f) || may_match(f.name)) kept.push_back(f);
    if (kept.empty() || kept.size() == families.size()) continue;
    rules += name + ": " + format_family_list(kept) + ";";
  }
  // Twice :root, so the rule outranks the page's own :root rule whatever the order of the sheets.
  return rules.empty() ? std::string() : ":root:root{" + rules + "}";
}

std::string page_font_stack_override(std::span<const assets::EmbeddedAsset> table, const FamilyCheck& may_match) {
  const auto* page = assets::find_asset(table, "/index.html");
  if (!page) return {};
  auto html = assets::decompress(*page);
  if (!html) return {};
  std::string css;
  for (size_t at = html->find("<link"); at != std::string::npos; at = html->find("<link", at + 1)) {
    const size_t close = html->find('>', at);
    if (close == std::string::npos) break;
    const std::string_view tag = std::string_view(*html).substr(at, close - at);
    if (tag.find("rel=\"stylesheet\"") == std::string_view::npos) continue;
    const size_t href = tag.find("href=\"");
    if (href == std::string_view::npos) continue;
    const size_t end = tag.find('"', href + 6);
    if (end == std::string_view::npos) continue;
    const std::string_view path = tag.substr(href + 6, end - href - 6);
    if (path.empty() || path.front() != '/') continue;  // only the page's own files
    const auto* sheet = assets::find_asset(table, path);
    if (!sheet || std::string_view(sheet->path) != path) continue;  // no fallback to the page
    if (auto text = assets::decompress(*sheet)) css += *text;
  }
  return font_stack_override(css, may_match);
}

}  // namespace halvex::fonts
