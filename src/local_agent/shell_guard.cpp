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

// One word of the command as the shell hands it to the program: quotes and backslashes removed.
// What the shell would still change in it (expansions, file-name patterns, bash's brace lists)
// is noted, since its final value cannot be known from the text.
struct ShellWord {
  std::string text;
  bool expands = false;  // a variable, command or arithmetic expansion, or bash's $'…' and $"…"
  bool pattern = false;  // an unquoted *, ? or [ that the shell matches against file names
  bool braces = false;   // an unquoted {a,b} or {a..b}, which bash expands into several words
};

struct ShellWords {
  std::vector<ShellWord> words;
  bool unclosed_quote = false;
};

bool starts_expansion(char next) {
  return (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9') ||
         std::string_view("_{(@*#?-$!").find(next) != std::string_view::npos;
}

// Splits `command` into words the way `sh` does for a simple command: at unquoted blanks, with
// single quotes, double quotes (where a backslash escapes only $ ` " \ and a line break) and
// backslash escapes removed, and an unquoted "#" at the start of a word ending the line. The
// operators that would end the simple command are refused before this runs.
ShellWords split_shell_words(std::string_view command) {
  ShellWords out;
  std::optional<ShellWord> word;
  bool brace_open = false, brace_list = false;
  auto current = [&]() -> ShellWord& {
    if (!word) {
      word.emplace();
      brace_open = brace_list = false;
    }
    return *word;
  };
  auto unclosed = [&] {
    out.unclosed_quote = true;
    return out;
  };
  auto unquoted = [&](char c) {
    ShellWord& w = current();
    if (c == '*' || c == '?' || c == '[') w.pattern = true;
    if (c == '{') {
      brace_open = true;
      brace_list = false;
    }
    if (brace_open && (c == ',' || (c == '.' && !w.text.empty() && w.text.back() == '.'))) brace_list = true;
    if (c == '}' && brace_open) {
      if (brace_list) w.braces = true;
      brace_open = false;
    }
    w.text += c;
  };
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    const char next = i + 1 < command.size() ? command[i + 1] : '\0';
    if (c == ' ' || c == '\t') {
      if (word) out.words.push_back(std::move(*word));
      word.reset();
    } else if (c == '#' && !word) {
      break;
    } else if (c == '\\') {
      // A backslash at the very end stays as it is.
      current().text += next != '\0' ? next : '\\';
      if (next != '\0') ++i;
    } else if (c == '\'') {
      const size_t close = command.find('\'', i + 1);
      if (close == std::string_view::npos) return unclosed();
      current().text += command.substr(i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      ShellWord& w = current();
      size_t j = i + 1;
      for (; j < command.size() && command[j] != '"'; ++j) {
        const char q = command[j];
        const char after = j + 1 < command.size() ? command[j + 1] : '\0';
        if (q == '\\' && std::string_view("$`\"\\\n").find(after) != std::string_view::npos) {
          w.text += after;
          ++j;
        } else {
          if (q == '$' && starts_expansion(after)) w.expands = true;
          w.text += q;
        }
      }
      if (j >= command.size()) return unclosed();
      i = j;
    } else if (c == '$' && (starts_expansion(next) || next == '\'' || next == '"')) {
      current().expands = true;
      current().text += c;
    } else {
      unquoted(c);
    }
  }
  if (word) out.words.push_back(std::move(*word));
  return out;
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
// The words are the ones git receives; a word whose final value depends on the file system is
// refused, since a file name could turn it into an option or a path outside the project.
std::optional<std::string> unsafe_git_word(const std::vector<ShellWord>& words) {
  const bool branch = words[1].text == "branch";
  for (size_t i = 2; i < words.size(); ++i) {
    std::string_view word = words[i].text;
    if (words[i].pattern || words[i].braces) return std::string(word);
    if (word.starts_with("--") && word.size() > 2) {
      std::string_view name = option_name(word);
      if (name.starts_with("--output") ||
          names_any(name, {"--output", "--no-index", "--contents", "--ext-diff", "--textconv"}))
        return std::string(word);
      if (branch && names_any(name, {"--delete", "--move", "--copy", "--force", "--set-upstream-to", "--set-upstream",
                                     "--unset-upstream", "--edit-description"}))
        return std::string(word);
    } else if (word.starts_with('-') && word.size() > 1 && word != "--") {
      // Short options may be bundled ("-vd") or carry their value ("-uorigin/main").
      if (branch && word.find_first_of("dDmMcCfu", 1) != std::string_view::npos) return std::string(word);
    } else if (word != "--") {
      // Listing branches takes no names: a name would create, rename or point a branch.
      if (branch || leaves_project(word)) return std::string(word);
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
  const auto prefix = std::find_if(kAllowedCommandPrefixes.begin(), kAllowedCommandPrefixes.end(),
                                   [&](std::string_view p) { return matches_command_prefix(normalized, p); });
  if (prefix == kAllowedCommandPrefixes.end()) return not_allowed(words.front());

  // The arguments are judged on the words the shell will pass, not on how they were typed.
  const ShellWords shell = split_shell_words(command);
  if (shell.unclosed_quote) return std::string(kUnclosedQuoteRefusal);
  if (std::any_of(shell.words.begin(), shell.words.end(), [](const ShellWord& w) { return w.expands; }))
    return std::string(kExpansionRefusal);
  if (prefix->starts_with("git ")) {
    // A blank the shell does not split at (a non-breaking space) would make git read a
    // different subcommand than the one matched here.
    if (shell.words.size() < 2 || shell.words[0].text != words[0] || shell.words[1].text != words[1])
      return not_allowed(words.front());
    if (auto word = unsafe_git_word(shell.words)) return not_allowed(*word);
  }
  return std::nullopt;
}

}  // namespace halvex::local_agent
