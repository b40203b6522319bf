#pragma once
// The guard of the Restricted shell: one plain build, test, lint or read-only git command, or the
// project's own check command. Chaining, pipes, redirection and command substitution are refused
// outright, and the git commands lose the options that write or read outside the project, judged
// on the words the shell will pass (after quote removal) so that quoting cannot hide them.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::local_agent {

// Command prefixes a Restricted run may start, compared after white-space normalisation. The same
// list bounds the `claude` CLI's own shell tool.
inline constexpr std::array<std::string_view, 44> kAllowedCommandPrefixes = {
    "git status",   "git diff",     "git log",       "git show",   "git branch",  "git blame",    "git rev-parse",
    "git ls-files", "npm run",      "npm test",      "npm ci",     "pnpm run",    "pnpm test",    "yarn run",
    "yarn test",    "bun run",      "bun test",      "npx tsc",    "npx eslint",  "npx prettier", "npx vitest",
    "npx jest",     "node --test",  "cargo build",   "cargo test", "cargo check", "cargo clippy", "cargo fmt",
    "dotnet build", "dotnet test",  "dotnet format", "go build",   "go test",     "go vet",       "python -m",
    "python3 -m",   "make test",    "make build",    "make check", "make lint",   "mvn test",     "mvn verify",
    "gradle test",  "gradle build",
};

inline constexpr std::string_view kChainingRefusal =
    "Commands can't be chained, piped or redirected in this mode. Run one plain command, or ask for Full access.";

// What the guard cannot judge: the shell would decide the words' final values.
inline constexpr std::string_view kExpansionRefusal =
    "Variables and other shell expansions can't be used in this mode. Write the value out, or ask for Full access.";
inline constexpr std::string_view kUnclosedQuoteRefusal = "That command has a quote that is never closed.";

// The words of `text` (split at Unicode white space) joined by single spaces.
std::string normalize_command(std::string_view text);

// `command` (normalised) is `prefix` itself or starts with `prefix` and a space.
bool matches_command_prefix(std::string_view command, std::string_view prefix);

// Nothing when `command` may run in Restricted mode, else the refusal the model reads.
// `allowed_commands` are run verbatim (after normalisation) whatever their words.
std::optional<std::string> check_shell_command(std::string_view command,
                                               const std::vector<std::string>& allowed_commands);

}  // namespace halvex::local_agent
