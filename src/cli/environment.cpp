/*
 * Copies the process's variables into an ordered list of pairs that lookups scan from the front;
 * changes touch only the copy.
 */
#include "cli/environment.h"

#include <algorithm>

#include "framework/core/text.h"

extern char** environ;

namespace halvex::cli {

Environment::Environment(Vars vars) : vars_(std::move(vars)) {}

Environment Environment::current() {
  Vars vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    // Splits at the first "=", so "A=b=c" becomes the name "A" with the value "b=c".
    vars.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return Environment(std::move(vars));
}

std::optional<std::string> Environment::get(std::string_view name) const {
  for (const auto& [k, v] : vars_)
    if (k == name) return v;
  return std::nullopt;
}

std::optional<std::string> Environment::get_text(std::string_view name) const {
  auto value = get(name);
  // Invalid UTF-8 shows as a difference from the repaired copy. Trimming serves the blank test
  // only: the value is returned untrimmed.
  if (!value || utf8_lossy(*value) != *value || trim_white_space(*value).empty()) return std::nullopt;
  return value;
}

void Environment::set(std::string_view name, std::string_view value) {
  for (auto& [k, v] : vars_)
    if (k == name) {
      v = value;
      return;
    }
  vars_.emplace_back(std::string(name), std::string(value));
}

void Environment::unset(std::string_view name) {
  // Removes every entry of that name, whereas set() changes only the first.
  std::erase_if(vars_, [&](const auto& kv) { return kv.first == name; });
}

}  // namespace halvex::cli
