/*
 * Splits off file extensions, lower-cases names and builds temporary names from a given time.
 * temp_sibling_name relies on file_extension to decide how many dots to add.
 */
#include "project/names.h"

#include <unicode/ucasemap.h>

#include <chrono>
#include <memory>

namespace halvex::project {

std::optional<std::string_view> file_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // Only the last dot counts, so "a.tar.gz" gives "gz".
  return name.substr(dot + 1);
}

std::string lower_case(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // Pure ASCII needs no ICU call, and its length cannot change.
  if (ascii) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // "" is ICU's root locale: no Turkish dotless i or Lithuanian rules, whatever the user's locale.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) return std::string(utf8);
  // Lower-casing can lengthen the UTF-8 text, so there is some room to spare. If it is still too
  // short, ICU reports the length needed and the second attempt uses exactly that.
  std::string out(utf8.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                     static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    // A failed mapping returns the name unchanged, so callers still get a usable key.
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::string(utf8);
}

std::string temp_sibling_name(std::string_view name, uint64_t nanoseconds) {
  // Replacing the extension "ext" with "ext.<ns>.halvex-tmp" keeps the whole name in front; a name
  // without one gains "." plus ".<ns>.halvex-tmp".
  std::string out(name);
  // ".env" counts as having no extension, so with time 5 it becomes ".env..5.halvex-tmp".
  if (!file_extension(name)) out += '.';
  out += '.';
  out += std::to_string(nanoseconds);
  out += ".halvex-tmp";
  return out;
}

uint64_t wall_clock_nanoseconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<uint64_t>(ns);
}

}  // namespace halvex::project
