#pragma once
// The command prefixes a coding agent may run without asking: build, test, lint and read-only git
// commands of the common toolchains. The `claude` CLI gets them as "--allowedTools" rules in
// "acceptEdits" mode; the built-in agent's restricted shell allows the same list.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::thread {

inline constexpr std::array<std::string_view, 44> kAllowedCommandPrefixes = {
    "git status",   "git diff",     "git log",       "git show",     "git branch",   "git blame",
    "git rev-parse", "git ls-files", "npm run",      "npm test",     "npm ci",       "pnpm run",
    "pnpm test",    "yarn run",     "yarn test",     "bun run",      "bun test",     "npx tsc",
    "npx eslint",   "npx prettier", "npx vitest",    "npx jest",     "node --test",  "cargo build",
    "cargo test",   "cargo check",  "cargo clippy",  "cargo fmt",    "dotnet build", "dotnet test",
    "dotnet format", "go build",    "go test",       "go vet",       "python -m",    "python3 -m",
    "make test",    "make build",   "make check",    "make lint",    "mvn test",     "mvn verify",
    "gradle test",  "gradle build",
};

// One "Bash(<prefix>:*)" rule per prefix, in the order above.
std::vector<std::string> build_allowed_tools();

}  // namespace halvex::thread
