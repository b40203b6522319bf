// The change listing of a project folder for the changes view.
#include "framework/core/text.h"
#include "git/git.h"

namespace halvex::git {
namespace {

// With the prefix "web/", "web/src/a.c" becomes "src/a.c". A path that doesn't begin with it, such
// as a rename source elsewhere in the repository, stays whole.
std::string_view without_prefix(std::string_view path, std::string_view prefix) {
  if (!prefix.empty() && path.starts_with(prefix)) path.remove_prefix(prefix.size());
  return path;
}

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

}  // namespace

// Splits at NUL bytes first, then reads the records in order. The views point into `text`, but the
// returned changes hold copies. The empty piece after the final NUL is dropped by the length
// check.
std::vector<GitChange> parse_status_records(std::string_view text, std::string_view prefix) {
  std::vector<std::string_view> records;
  for (size_t start = 0;;) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) {
      records.push_back(text.substr(start));
      break;
    }
    records.push_back(text.substr(start, end - start));
    start = end + 1;
  }

  std::vector<GitChange> changes;
  for (size_t i = 0; i < records.size(); ++i) {
    std::string_view record = records[i];
    // Four bytes is the least possible: two letters, a space and a one-byte path. The ASCII test
    // keeps a piece of a multi-byte character from becoming a one-byte string that is not valid
    // UTF-8.
    if (record.size() < 4 || !is_ascii(record[0]) || !is_ascii(record[1]) || record[2] != ' ') continue;
    GitChange change;
    change.index = std::string(1, record[0]);
    change.worktree = std::string(1, record[1]);
    change.path = std::string(without_prefix(record.substr(3), prefix));
    // "R  new.c" followed by "old.c" gives path "new.c" and from "old.c". The extra ++i consumes
    // the source, which would otherwise be read as a change of its own.
    bool renamed_or_copied = record[0] == 'R' || record[0] == 'C' || record[1] == 'R' || record[1] == 'C';
    // A rename or copy is followed by its source as a record of its own, taken without checks.
    if (renamed_or_copied && i + 1 < records.size()) change.from = std::string(without_prefix(records[++i], prefix));
    changes.push_back(std::move(change));
  }
  return changes;
}

Result<GitChanges> git_changes(const std::string& path) {
  GitRunOptions read_only{.read_only = true};
  GitChanges answer;
  if (!run_git_plain(path, {"rev-parse", "--is-inside-work-tree"}, read_only)) return answer;
  answer.is_repo = true;

  // A failure here only leaves the branch empty, as does a detached HEAD, for which git prints
  // nothing.
  if (auto branch = run_git_plain(path, {"branch", "--show-current"}, read_only))
    answer.branch = std::string(trim_white_space(*branch));
  std::string prefix;
  if (auto shown = run_git_plain(path, {"rev-parse", "--show-prefix"}, read_only))
    prefix = std::string(trim_white_space(*shown));

  // With -z git prints paths unquoted and relative to the repository root, hence the prefix
  // removal, while "." limits the listing to this folder. Unlike the other steps, a failure here
  // is returned as an error.
  auto status = run_git_plain(path, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--", "."}, read_only);
  if (!status) return fail(status.error());
  answer.changes = parse_status_records(*status, prefix);

  // In a repository without a first commit HEAD names nothing, so the command fails and the flag
  // is false.
  answer.has_commits = run_git_plain(path, {"rev-parse", "--verify", "HEAD"}, read_only).has_value();
  return answer;
}

ordered_json to_json(const GitChange& change) {
  ordered_json out;
  out["path"] = change.path;
  out["index"] = change.index;
  out["worktree"] = change.worktree;
  // The key is always written, with null when there is no source.
  out["from"] = change.from ? ordered_json(*change.from) : ordered_json(nullptr);
  return out;
}

ordered_json to_json(const GitChanges& changes) {
  ordered_json list = ordered_json::array();
  for (const auto& change : changes.changes) list.push_back(to_json(change));
  ordered_json out;
  out["isRepo"] = changes.is_repo;
  out["branch"] = changes.branch;
  out["hasCommits"] = changes.has_commits;
  out["changes"] = std::move(list);
  return out;
}

}  // namespace halvex::git
