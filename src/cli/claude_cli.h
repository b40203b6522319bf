#pragma once
// What the terminals and the headless runs rely on of the `claude` CLI: where its conversation
// logs live, the session variables that must not leak into other sessions, and how the program
// is located.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cli/environment.h"
#include "framework/core/result.h"

namespace halvex::cli {

// Variables the CLI sets for its own sessions. A terminal started from inside such a session
// (for example when the application itself was launched from one) must not inherit them, or the
// CLI running in it would think it is nested. Removed in this order.
inline constexpr std::array<std::string_view, 15> kClaudeSessionVariables = {
    "CLAUDECODE",
    "CLAUDE_PID",
    "CLAUDE_AGENT_SDK_VERSION",
    "CLAUDE_CODE_CHILD_SESSION",
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_CODE_HOST_SESSION_ID",
    "CLAUDE_CODE_SESSION_ATTENDED",
    "CLAUDE_CODE_MESSAGING_SOCKET",
    "CLAUDE_CODE_MESSAGING_TOKEN",
    "CLAUDE_CODE_OAUTH_SCOPES",
    "CLAUDE_CODE_DISABLE_TERMINAL_TITLE",
    "CLAUDE_CODE_DESKTOP_APP_VERSION",
    "CLAUDE_CODE_SDK_HAS_HOST_AUTH_REFRESH",
    "CLAUDE_CODE_SDK_HAS_OAUTH_REFRESH",
};

// Conversation logs are "<session id>.jsonl" files in the sub-folders of this folder of HOME.
inline constexpr std::string_view kClaudeProjectsFolder = ".claude/projects";
inline constexpr std::string_view kClaudeLogExtension = ".jsonl";

// Set to the full path of the program to bypass the PATH search.
inline constexpr std::string_view kClaudeBinVariable = "HALVEX_CLAUDE_BIN";

inline constexpr std::string_view kClaudeNotFound =
    "Couldn't find the `claude` CLI on your PATH. Install Claude Code and sign in, then restart Halvex Desktop (or "
    "set HALVEX_CLAUDE_BIN to its full path).";

struct ClaudeLauncher {
  std::string program;                    // start this
  std::vector<std::string> leading_args;  // put these in front of the caller's own arguments
};

// HALVEX_CLAUDE_BIN when it is usable text (taken unchanged and unchecked), else the first regular
// file named "claude" along PATH (symbolic links followed). Only PATH is searched, not the
// terminals' extended list. Safe on any thread.
Result<ClaudeLauncher> find_claude_cli(const Environment& env);
inline Result<ClaudeLauncher> find_claude_cli() { return find_claude_cli(Environment::current()); }

// The located program as callers start it: a relative path is made absolute against the
// application's working folder, so a child started in a project folder never runs a file of that
// folder instead.
std::string absolute_program(const std::string& program);

// The CLI's model alias for a model setting: "opus" when it mentions opus (in any case), else
// "sonnet" when it mentions sonnet, else "haiku".
std::string_view claude_model_alias(std::string_view model);

}  // namespace halvex::cli
