#pragma once
// What a terminal's child is started with: which program, in which folder, with which
// environment. Pure functions over an environment copy, so the rules are tested without spawning.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/environment.h"

namespace halvex::terminal {

inline constexpr const char* kTerminalType = "xterm-256color";

// `shell` when it is not blank (used as given, untrimmed), else SHELL when it is valid text, else
// "/bin/bash".
std::string choose_program(const std::optional<std::string>& shell, const cli::Environment& app_env);

// `cwd` when it is not blank (as given), else HOME when it is usable text, else none.
std::optional<std::string> choose_working_folder(const std::string& cwd, const cli::Environment& app_env);

// The folder the child really starts in: `folder` when it is an existing directory, else the
// child environment's HOME, else the user database's home folder.
std::string resolve_working_folder(const std::optional<std::string>& folder, const cli::Environment& child_env);

// The application's environment with TERM set, PATH set to the search path (unless an entry
// contains ":"), the `claude` CLI's session variables removed (and NO_COLOR when the application
// itself runs inside such a session), SHELL filled in from the user database when missing, and
// of the caller's variables only those whose names begin "HALVEX_" or "AIDER_".
cli::Environment prepare_child_environment(const cli::Environment& app_env, const std::vector<std::string>& search_path,
                                           const std::map<std::string, std::string>& caller_env);

}  // namespace halvex::terminal
