/*
 * Picks the program, starting folder and environment of a terminal's child by going through
 * ordered sources until one gives a usable value. Choosing a folder only names a candidate;
 * resolving it checks the disk and can fall back to HOME in the child's environment, so that
 * environment has to be prepared first. The user database is read only when the environments give
 * no answer.
 */
#include "terminal/child_environment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "cli/claude_cli.h"
#include "framework/core/text.h"

namespace halvex::terminal {
namespace {

struct UserEntry {
  std::string home;
  std::string shell;
};

// The user database's entry of the current user (getpwuid_r: spawns may run on any thread).
std::optional<UserEntry> user_entry() {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A return of 0 with found still null means the user has no entry, so both are tested.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  // The fields of pw point into buffer, so they are copied into strings before it is freed.
  return UserEntry{pw.pw_dir ? pw.pw_dir : "", pw.pw_shell ? pw.pw_shell : ""};
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string choose_program(const std::optional<std::string>& shell, const cli::Environment& app_env) {
  if (shell && !trim_white_space(*shell).empty()) return *shell;
  if (auto value = app_env.get("SHELL"); value && utf8_lossy(*value) == *value) return *value;
  return "/bin/bash";
}

std::optional<std::string> choose_working_folder(const std::string& cwd, const cli::Environment& app_env) {
  if (!trim_white_space(cwd).empty()) return cwd;
  return app_env.get_text("HOME");
}

std::string resolve_working_folder(const std::optional<std::string>& folder, const cli::Environment& child_env) {
  if (folder && is_directory(*folder)) return *folder;
  if (auto home = child_env.get("HOME"); home && !home->empty()) return *home;
  if (auto user = user_entry(); user && !user->home.empty()) return user->home;
  return "/";
}

cli::Environment prepare_child_environment(const cli::Environment& app_env, const std::vector<std::string>& search_path,
                                           const std::map<std::string, std::string>& caller_env) {
  cli::Environment env = app_env;
  env.set("TERM", kTerminalType);

  // PATH cannot escape a colon: joining such an entry would split it into two folders, so the
  // inherited PATH stays instead.
  bool joinable = true;
  std::string path;
  for (size_t i = 0; i < search_path.size(); ++i) {
    if (search_path[i].find(':') != std::string::npos) joinable = false;
    if (i) path += ':';
    path += search_path[i];
  }
  if (joinable) env.set("PATH", path);

  for (auto name : cli::kClaudeSessionVariables) env.unset(name);
  // Asked of app_env, because the loop above may already have removed the variable from env.
  if (app_env.has("CLAUDECODE")) env.unset("NO_COLOR");

  if (!env.has("SHELL"))
    if (auto user = user_entry(); user && !user->shell.empty()) env.set("SHELL", user->shell);

  // Applied last, so a permitted caller variable replaces an inherited one of the same name.
  for (const auto& [name, value] : caller_env)
    if (name.starts_with("HALVEX_") || name.starts_with("AIDER_")) env.set(name, value);
  return env;
}

}  // namespace halvex::terminal
