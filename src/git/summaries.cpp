// Short summaries of a folder's git state: branch and change count, branch alone, and an
// overview with upstream, files and recent commits.
#include <sys/stat.h>

#include <charconv>

#include "framework/core/text.h"
#include "git/git.h"

namespace halvex::git {
namespace {

constexpr std::string_view kNoCommitsYet = "No commits yet on ";  // 18 bytes with its blank
// The same byte as the %x1f in the log format of git_overview; change one and the other must
// follow, or no commit line splits into fields.
constexpr char kFieldSeparator = '\x1f';

// Makes run_git add --no-optional-locks, so a summary that is polled does not take the index lock
// just to refresh it and get in the way of another git command.
const GitRunOptions kReadOnly{.read_only = true};

// Returns a copy, so the result may outlive the git output that the view points into.
std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// A count from the bracket: an optional "+", then decimal digits that fit 32 bits; else 0.
uint32_t read_count(std::string_view text) {
  // Examples: "+3" gives 3, "12x" gives 0 because parsing stops before the end, and 5000000000
  // gives 0 because it does not fit.
  text = trim_white_space(text);
  // from_chars accepts no plus sign, so it has to go first.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// Every summary starts here: a folder that is gone (or was never given) is not git's business.
Result<void> check_folder(const std::string& path) {
  struct stat st {};
  // The text tests come before stat: a relative path would be looked up from the application's own
  // working folder, and a NUL would make stat check only the part in front of it. A plain file
  // passes here and is left for git to refuse.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
    return fail("That path no longer exists.");
  return {};
}

bool is_header(std::string_view line) { return line.starts_with("## "); }

std::string detached(const std::string& hash) { return "detached @ " + trimmed(hash); }

}  // namespace

// The views point into `text`, so the caller must keep that string alive while it uses them.
// "a\r\nb\n" gives "a" and "b": a final newline adds no empty line, while blank lines in between
// are kept as empty views.
std::vector<std::string_view> split_git_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Takes the header without its "## ". For "main...origin/main [ahead 2, behind 1]" the result is
// branch "main", upstream "origin/main", ahead 2 and behind 1.
StatusHeader parse_status_header(std::string_view rest) {
  StatusHeader header;
  std::string_view head = rest;
  std::optional<std::string_view> bracket;
  // A ref name can hold neither a blank nor "[", so the first " [" starts the tracking bracket and
  // cannot be part of a name.
  if (size_t at = rest.find(" ["); at != std::string_view::npos) {
    head = rest.substr(0, at);
    std::string_view inside = rest.substr(at + 2);
    while (inside.ends_with(']')) inside.remove_suffix(1);
    bracket = inside;
  }

  if (head.starts_with(kNoCommitsYet)) {
    header.branch = trimmed(head.substr(kNoCommitsYet.size()));
  } else if (size_t dots = head.find("..."); dots != std::string_view::npos) {
    // Git forbids ".." inside a ref name, so the first "..." is where the branch ends and the
    // upstream begins.
    header.branch = trimmed(head.substr(0, dots));
    header.upstream = trimmed(head.substr(dots + 3));
  } else {
    header.branch = trimmed(head);
  }

  if (bracket) {
    std::string_view parts = *bracket;
    // With "ahead 2, behind 1" the first round reads "ahead 2", and the second reads " behind 1"
    // after trimming its blank. A part such as "gone" matches neither word and leaves both counts
    // alone.
    for (;;) {
      size_t comma = parts.find(',');
      std::string_view part = trim_white_space(parts.substr(0, comma));
      if (part.starts_with("ahead "))
        header.ahead = read_count(part.substr(6));
      else if (part.starts_with("behind "))
        header.behind = read_count(part.substr(7));
      // Without a comma this was the last part: substr has already taken everything up to the end.
      if (comma == std::string_view::npos) break;
      parts.remove_prefix(comma + 1);
    }
  }
  return header;
}

// One status run gives both the branch and the count; a second git call is made only when the
// header names no branch. Untracked files count as changes too.
Result<GitStatusBrief> git_status_brief(const std::string& path) {
  if (auto ok = check_folder(path); !ok) return fail(ok.error());
  auto status = run_git_plain(path, {"status", "--porcelain=v1", "--branch"}, kReadOnly);
  if (!status) return fail(status.error());

  GitStatusBrief brief;
  for (std::string_view line : split_git_lines(*status)) {
    // substr(3) throws on a shorter line, so this test has to stay ahead of the cuts below.
    if (line.size() < 3) continue;
    if (is_header(line))
      brief.branch = parse_status_header(line.substr(3)).branch;
    else
      ++brief.dirty;
  }
  if (brief.branch.empty() || brief.branch == "HEAD (no branch)") {
    // If the hash can't be read, the header's text stays as the branch and the summary still
    // succeeds.
    if (auto hash = run_git_plain(path, {"rev-parse", "--short", "HEAD"}, kReadOnly)) brief.branch = detached(*hash);
  }
  return brief;
}

// symbolic-ref reads only the name HEAD points to, so it also works before the first commit. It
// fails on a detached HEAD, and the short hash is used instead. Outside a repository both calls
// fail, and the caller gets the error of the second.
Result<std::string> git_branch(const std::string& path) {
  if (auto ok = check_folder(path); !ok) return fail(ok.error());
  if (auto name = run_git_plain(path, {"symbolic-ref", "--short", "HEAD"}, kReadOnly)) {
    std::string branch = trimmed(*name);
    if (!branch.empty()) return branch;
  }
  auto hash = run_git_plain(path, {"rev-parse", "--short", "HEAD"}, kReadOnly);
  if (!hash) return fail(hash.error());
  return detached(*hash);
}

// A failed status fails the whole overview, while a failed log only leaves the commit list empty.
Result<GitOverview> git_overview(const std::string& path) {
  if (auto ok = check_folder(path); !ok) return fail(ok.error());
  auto status = run_git_plain(path, {"status", "--porcelain=v1", "--branch"}, kReadOnly);
  if (!status) return fail(status.error());

  GitOverview overview;
  for (std::string_view line : split_git_lines(*status)) {
    if (line.size() < 3) continue;
    if (is_header(line)) {
      StatusHeader header = parse_status_header(line.substr(3));
      overview.branch = std::move(header.branch);
      overview.upstream = std::move(header.upstream);
      overview.ahead = header.ahead;
      overview.behind = header.behind;
      continue;
    }
    // git starts every entry with two ASCII letters and a blank; a line that does not could not
    // be cut into code and path without splitting a character, so it is left out.
    if (static_cast<unsigned char>(line[0]) >= 0x80 || static_cast<unsigned char>(line[1]) >= 0x80 ||
        static_cast<unsigned char>(line[2]) >= 0x80)
      continue;
    // " M src/a.c" becomes code "M" and path "src/a.c". Trimming gives " M" and "M " the same
    // code, while "MM" keeps both letters. The path is kept as git printed it: unusual names stay
    // quoted, and a rename stays one "old -> new" text.
    overview.files.push_back({trimmed(line.substr(0, 2)), std::string(line.substr(3))});
  }
  overview.clean = overview.files.empty();

  // A repository without commits has no log; that is an empty list, not an error.
  if (auto log = run_git_plain(path, {"log", "-n", "20", "--pretty=format:%h%x1f%s%x1f%cr%x1f%an"}, kReadOnly)) {
    for (std::string_view line : split_git_lines(*log)) {
      std::vector<std::string_view> fields;
      for (;;) {
        // For the last field `at` is npos, so substr takes the rest of the line and the loop ends.
        size_t at = line.find(kFieldSeparator);
        fields.push_back(line.substr(0, at));
        if (at == std::string_view::npos) break;
        line.remove_prefix(at + 1);
      }
      // Hash, subject and age are required; a line with just those three is kept with an empty
      // author.
      if (fields.size() < 3) continue;
      overview.commits.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                                  fields.size() > 3 ? std::string(fields[3]) : std::string()});
    }
  }
  return overview;
}

// ordered_json keeps keys in the order they are assigned, so the order of these lines is the order
// in the output.
ordered_json to_json(const GitStatusBrief& brief) {
  ordered_json out;
  out["branch"] = brief.branch;
  out["dirty"] = brief.dirty;
  return out;
}

ordered_json to_json(const GitOverview& overview) {
  ordered_json files = ordered_json::array();
  for (const auto& file : overview.files) {
    ordered_json entry;
    entry["code"] = file.code;
    entry["path"] = file.path;
    files.push_back(std::move(entry));
  }
  ordered_json commits = ordered_json::array();
  for (const auto& commit : overview.commits) {
    ordered_json entry;
    entry["hash"] = commit.hash;
    entry["subject"] = commit.subject;
    entry["age"] = commit.age;
    entry["author"] = commit.author;
    commits.push_back(std::move(entry));
  }
  ordered_json out;
  out["branch"] = overview.branch;
  // The key is written even without an upstream, as null, so a reader can tell "no upstream" from
  // an empty name.
  out["upstream"] = overview.upstream ? ordered_json(*overview.upstream) : ordered_json(nullptr);
  out["ahead"] = overview.ahead;
  out["behind"] = overview.behind;
  out["clean"] = overview.clean;
  out["files"] = std::move(files);
  out["commits"] = std::move(commits);
  return out;
}

}  // namespace halvex::git
