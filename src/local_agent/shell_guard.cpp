#include "local_agent/shell_guard.h"

#include <algorithm>

#include "framework/core/text.h"

namespace halvex::local_agent {
namespace {

std::string not_allowed(std::string_view word) {
  return "`" + std::string(word) +
         "` isn't on the allowed list for this mode. You can run builds, tests, linters and read-only git "
         "(git status/diff/log/show). For anything else, ask the person to switch this thread to Full access.";
}

// One character is enough to start a second command or to send output somewhere else.
bool chains_or_redirects(std::string_view raw) {
  return raw.find_first_of(";|&><`\n\r") != std::string_view::npos || raw.find("$(") != std::string_view::npos;
}

// The option's name without an attached "=value".
std::string_view option_name(std::string_view word) { return word.substr(0, word.find('=')); }

// git's option parser accepts any unambiguous abbreviation of a long option ("--del" for
// "--delete"), so a name is refused when it is the option or a shortening of it.
bool names_option(std::string_view name, std::string_view option) {
  return name.size() >= 4 && option.starts_with(name);
}

bool names_any(std::string_view name, std::initializer_list<std::string_view> options) {
  return std::any_of(options.begin(), options.end(), [&](std::string_view o) { return names_option(name, o); });
}

// A path that leads out of the project: absolute, from a home folder, or through "..". git diff
// given such a path compares files outside any repository and prints them.
bool leaves_project(std::string_view word) {
  if (word.starts_with('/') || word.starts_with('~')) return true;
  size_t start = 0;
  while (start <= word.size()) {
    size_t end = word.find('/', start);
    if (end == std::string_view::npos) end = word.size();
    if (word.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The first word of a git command (after "git <subcommand>") that makes it write a file, read one
// outside the project, run a repository-chosen program, or (for `git branch`) change a branch.
std::optional<std::string_view> unsafe_git_word(const std::vector<std::string_view>& words) {
  const bool branch = words[1] == "branch";
  for (size_t i = 2; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (word.starts_with("--") && word.size() > 2) {
      std::string_view name = option_name(word);
      if (name.starts_with("--output") ||
          names_any(name, {"--output", "--no-index", "--contents", "--ext-diff", "--textconv"}))
        return word;
      if (branch && names_any(name, {"--delete", "--move", "--copy", "--force", "--set-upstream-to", "--set-upstream",
                                     "--unset-upstream", "--edit-description"}))
        return word;
    } else if (word.starts_with('-') && word.size() > 1 && word != "--") {
      // Short options may be bundled ("-vd") or carry their value ("-uorigin/main").
      if (branch && word.find_first_of("dDmMcCfu", 1) != std::string_view::npos) return word;
    } else if (word != "--") {
      // Listing branches takes no names: a name would create, rename or point a branch.
      if (branch || leaves_project(word)) return word;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string normalize_command(std::string_view text) {
  std::string out;
  for (std::string_view word : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

bool matches_command_prefix(std::string_view command, std::string_view prefix) {
  return command == prefix ||
         (command.starts_with(prefix) && command.size() > prefix.size() && command[prefix.size()] == ' ');
}

std::optional<std::string> check_shell_command(std::string_view command,
                                               const std::vector<std::string>& allowed_commands) {
  const std::string normalized = normalize_command(command);
  if (normalized.empty()) return "No command given.";
  // Before the allowed commands: a check command that chains is refused like any other.
  if (chains_or_redirects(command)) return std::string(kChainingRefusal);
  for (const auto& allowed : allowed_commands)
    if (normalize_command(allowed) == normalized) return std::nullopt;

  const auto words = split_white_space(normalized);
  for (std::string_view prefix : kAllowedCommandPrefixes) {
    if (!matches_command_prefix(normalized, prefix)) continue;
    if (prefix.starts_with("git "))
      if (auto word = unsafe_git_word(words)) return not_allowed(*word);
    return std::nullopt;
  }
  return not_allowed(words.front());
}

}  // namespace halvex::local_agent
