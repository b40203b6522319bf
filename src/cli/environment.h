#pragma once
// A copy of a process environment taken at one moment. Code that builds a child's environment or
// looks tools up works on such a copy, so it reads the variables at call time (never cached) and
// tests can hand in an environment of their own instead of changing the process's.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvex::cli {

class Environment {
 public:
  using Vars = std::vector<std::pair<std::string, std::string>>;

  Environment() = default;
  explicit Environment(Vars vars);
  // The calling process's environment as it is now.
  static Environment current();

  std::optional<std::string> get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  // The value when the variable is set, is valid UTF-8 and is not blank after trimming.
  std::optional<std::string> get_text(std::string_view name) const;
  // Replaces the value in place, or appends the variable.
  void set(std::string_view name, std::string_view value);
  void unset(std::string_view name);

  const Vars& vars() const { return vars_; }

 private:
  Vars vars_;
};

}  // namespace halvex::cli
