#pragma once
// Git through the `git` program: one runner with fixed exit-code rules, the change listing of a
// project folder, short status summaries, and the staging, diff and commit steps of the changes
// view. Every function returns its value or one error sentence; nothing throws.
//
// Every run is hardened the same way (see runner.cpp): paths are never read as pathspec magic or
// globs, no external diff program or text conversion runs, read-only runs never take git's
// optional index lock, git never prompts, and output is capped while it is read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"

namespace halvex::git {

using ordered_json = nlohmann::ordered_json;

// ---- Runner -----------------------------------------------------------------------------------

// Output kept from one run. Past it the run is stopped: enough for a change listing of several
// hundred thousand paths, small enough that a runaway repository cannot exhaust memory.
inline constexpr size_t kGitOutputCap = 16 * 1024 * 1024;

struct GitRunOptions {
  bool read_only = false;             // also pass --no-optional-locks (status polling, diffs, logs)
  size_t output_cap = kGitOutputCap;  // bytes of standard output read at most
  bool cut_at_cap = false;            // output past the cap is a success holding the first bytes
};

// Runs `git -C dir args...` without a shell. The outcome is git's standard output (decoded as
// UTF-8 with replacement, untrimmed) when git exited normally with a code in `allowed`; otherwise
// git's trimmed standard error, or "git command failed" when that is blank. A git ended by a
// signal is always a failure.
Result<std::string> run_git(const std::string& dir, const std::vector<std::string>& args,
                            std::initializer_list<int> allowed, const GitRunOptions& options = {});
Result<std::string> run_git(const std::string& dir, const std::vector<std::string>& args,
                            const std::vector<int>& allowed, const GitRunOptions& options = {});
// run_git with the allowed exit codes {0}.
Result<std::string> run_git_plain(const std::string& dir, const std::vector<std::string>& args,
                                  const GitRunOptions& options = {});

// ---- Change listing ---------------------------------------------------------------------------

struct GitChange {
  std::string path;                 // relative to the project folder, as git prints it
  std::string index;                // staged letter of the short status format
  std::string worktree;             // work-tree letter
  std::optional<std::string> from;  // source of a rename or copy
  bool operator==(const GitChange&) const = default;
};

struct GitChanges {
  bool is_repo = false;
  std::string branch;
  bool has_commits = false;
  std::vector<GitChange> changes;
};

// Lists the changed paths of a project folder. A folder that is not inside a work tree (or
// cannot be reached, or no git) is the not-a-repository answer, never an error.
Result<GitChanges> git_changes(const std::string& path);

// Parses `git status --porcelain=v1 -z` output; `prefix` is the project folder's path inside
// the repository ("web/"), removed from the front of every path that begins with it.
std::vector<GitChange> parse_status_records(std::string_view text, std::string_view prefix);

ordered_json to_json(const GitChange& change);
ordered_json to_json(const GitChanges& changes);

// ---- Status summaries -------------------------------------------------------------------------

struct GitStatusBrief {
  std::string branch;
  uint32_t dirty = 0;
};

struct OverviewFile {
  std::string code;
  std::string path;
};

struct OverviewCommit {
  std::string hash, subject, age, author;
};

struct GitOverview {
  std::string branch;
  std::optional<std::string> upstream;
  uint32_t ahead = 0, behind = 0;
  bool clean = true;
  std::vector<OverviewFile> files;
  std::vector<OverviewCommit> commits;
};

// The branch line of `git status --porcelain=v1 --branch`, from the text after "## ".
struct StatusHeader {
  std::string branch;
  std::optional<std::string> upstream;
  uint32_t ahead = 0, behind = 0;
  bool operator==(const StatusHeader&) const = default;
};
StatusHeader parse_status_header(std::string_view rest);

// Splits git's line output: "\n" ends a line, one "\r" before it is dropped, nothing follows a
// final line feed.
std::vector<std::string_view> split_git_lines(std::string_view text);

Result<GitStatusBrief> git_status_brief(const std::string& path);
Result<std::string> git_branch(const std::string& path);
Result<GitOverview> git_overview(const std::string& path);

ordered_json to_json(const GitStatusBrief& brief);
ordered_json to_json(const GitOverview& overview);

// ---- Staging, diffs and commits ---------------------------------------------------------------

// The project path rule: the checked real path of `rel` inside the project folder `root`, or the
// rule's error sentence. Git is always given the names as the caller wrote them; the rule only
// decides whether they may be used.
using PathRule = std::function<Result<std::string>(const std::string& root, const std::string& rel)>;

// Diff text kept before the cut, and the marker that replaces the rest.
inline constexpr size_t kDiffCap = 409'600;
inline constexpr std::string_view kDiffCutMarker = "\n\u2026 diff truncated \u2026\n";

// Cuts a diff longer than kDiffCap back to a UTF-8 character boundary and appends the marker.
std::string cut_diff(std::string text);

Result<void> git_stage(const std::string& path, const std::vector<std::string>& files, const PathRule& rule);
Result<void> git_unstage(const std::string& path, const std::vector<std::string>& files, const PathRule& rule);
Result<std::string> git_file_diff(const std::string& path, const std::string& file, bool staged, bool untracked,
                                  const PathRule& rule);
// Commits what is staged; the answer is the new commit's short hash.
Result<std::string> git_commit(const std::string& path, const std::string& message);

}  // namespace halvex::git
