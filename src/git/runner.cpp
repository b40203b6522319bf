// The one way this program runs git.
#include <algorithm>
#include <cstdlib>

#include "framework/core/process.h"
#include "framework/core/text.h"
#include "git/git.h"

namespace halvex::git {
namespace {

std::string spawn_failure(const std::string& reason) {
  return "Couldn't run git (" + reason + "). Is git installed and on PATH?";
}

std::string size_text(size_t bytes) {
  constexpr size_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Inherited variables that would make git work on another repository, index or diff program than
// the folder it is given (the application may be started from inside a git hook).
constexpr const char* kRedirectingVariables[] = {
    "GIT_DIR",        "GIT_WORK_TREE",        "GIT_INDEX_FILE",
    "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_NAMESPACE",  "GIT_PREFIX",           "GIT_EXTERNAL_DIFF",
};

// Nothing may wait for a person: there is no terminal and nobody reads a pager or an editor.
const std::vector<std::pair<std::string, std::string>> kQuietEnvironment = {
    {"GIT_TERMINAL_PROMPT", "0"}, {"GCM_INTERACTIVE", "never"},    {"GIT_PAGER", "cat"},         {"PAGER", "cat"},
    {"GIT_EDITOR", "true"},       {"GIT_SEQUENCE_EDITOR", "true"}, {"GIT_MERGE_AUTOEDIT", "no"},
};

// Subcommands that can print patches: a repository's diff.external or a textconv driver would
// run a program of the repository's choosing and replace the unified diff with its output.
bool prints_patches(const std::string& subcommand) {
  return subcommand == "diff" || subcommand == "log" || subcommand == "show";
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

Result<std::string> run_git(const std::string& dir, const std::vector<std::string>& args,
                            const std::vector<int>& allowed, const GitRunOptions& options) {
  // `git -C ""` (or a relative folder) would work in whatever folder the application was
  // started from, so a commit could land in an unrelated repository.
  if (dir.empty() || dir[0] != '/' || has_nul(dir)) return fail("That project folder no longer exists.");
  // A NUL would silently cut the argument short at the system call.
  if (std::any_of(args.begin(), args.end(), has_nul))
    return fail("git can't be given a name or text that contains a NUL character.");

  const char* path_list = std::getenv("PATH");
  auto program = find_program("git", path_list ? path_list : "/usr/local/bin:/usr/bin:/bin");
  if (!program) return fail(spawn_failure("No such file or directory (os error 2)"));

  SpawnOptions spawn;
  spawn.argv = {*program, "-C", dir, "--literal-pathspecs"};
  if (options.read_only) spawn.argv.push_back("--no-optional-locks");
  // A repository's own config can name an fsmonitor hook, which would run on every poll.
  spawn.argv.insert(spawn.argv.end(), {"-c", "core.fsmonitor=false"});
  for (size_t i = 0; i < args.size(); ++i) {
    spawn.argv.push_back(args[i]);
    if (i == 0 && prints_patches(args[0])) spawn.argv.insert(spawn.argv.end(), {"--no-ext-diff", "--no-textconv"});
  }
  spawn.env_set = kQuietEnvironment;
  spawn.env_unset.assign(std::begin(kRedirectingVariables), std::end(kRedirectingVariables));
  spawn.stdin_mode = Stdio::Null;
  // Its own session: no controlling terminal to prompt on, and the whole group can be stopped.
  spawn.new_session = true;

  RunLimits limits;
  limits.max_output = options.output_cap;
  limits.stop_at_max_output = true;
  auto run = run_process(std::move(spawn), limits);
  if (!run) return fail(spawn_failure(run.error()));

  if (run->out_truncated) {
    if (options.cut_at_cap) return utf8_lossy(run->out);
    return fail("git printed more than " + size_text(options.output_cap) + ", too much to read here.");
  }
  // A git ended by a signal has no exit code and never counts as a success.
  if (run->exit_code && std::find(allowed.begin(), allowed.end(), *run->exit_code) != allowed.end())
    return utf8_lossy(run->out);
  std::string message(trim_white_space(utf8_lossy(run->err)));
  if (message.empty()) return fail("git command failed");
  return fail(std::move(message));
}

Result<std::string> run_git(const std::string& dir, const std::vector<std::string>& args,
                            std::initializer_list<int> allowed, const GitRunOptions& options) {
  return run_git(dir, args, std::vector<int>(allowed), options);
}

Result<std::string> run_git_plain(const std::string& dir, const std::vector<std::string>& args,
                                  const GitRunOptions& options) {
  return run_git(dir, args, {0}, options);
}

}  // namespace halvex::git
