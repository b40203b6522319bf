// The write side of the changes view: one file's diff, stage, unstage and commit.
#include <sys/stat.h>

#include "framework/core/text.h"
#include "git/git.h"

namespace halvex::git {
namespace {

// Every name must pass the path rule before git sees any of them; git still gets the names as
// they were given, after "--" and read literally, so none is an option, a glob or pathspec magic.
Result<void> check_selected_files(const std::string& path, const std::vector<std::string>& files,
                                  const PathRule& rule) {
  if (files.empty()) return fail("No files selected.");
  for (const auto& file : files)
    if (auto checked = rule(path, file); !checked) return fail(checked.error());
  return {};
}

std::vector<std::string> command_with_files(std::vector<std::string> command, const std::vector<std::string>& files) {
  command.insert(command.end(), files.begin(), files.end());
  return command;
}

// git passes over a FIFO, socket or device without a word and reports success; such a name is
// refused instead. A missing name is fine: staging it stages its removal.
Result<void> check_stageable(const std::string& path, const std::vector<std::string>& files) {
  for (const auto& file : files) {
    struct stat st {};
    if (::lstat((path + "/" + file).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
      return fail("git can't stage " + utf8_lossy(file) + ": only files, folders and symbolic links can be staged.");
  }
  return {};
}

bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string cut_diff(std::string text) {
  if (text.size() <= kDiffCap) return text;
  size_t cut = kDiffCap;
  while (cut > 0 && utf8_continuation(text[cut])) --cut;
  text.resize(cut);
  text.append(kDiffCutMarker);
  return text;
}

Result<void> git_stage(const std::string& path, const std::vector<std::string>& files, const PathRule& rule) {
  if (auto ok = check_selected_files(path, files, rule); !ok) return ok;
  if (auto ok = check_stageable(path, files); !ok) return ok;
  auto added = run_git_plain(path, command_with_files({"add", "--"}, files));
  if (!added) return fail(added.error());
  return {};
}

Result<void> git_unstage(const std::string& path, const std::vector<std::string>& files, const PathRule& rule) {
  if (auto ok = check_selected_files(path, files, rule); !ok) return ok;
  bool has_commits = run_git_plain(path, {"rev-parse", "--verify", "HEAD"}, {.read_only = true}).has_value();
  // Before the first commit there is nothing to restore from: the entries leave the index and the
  // files stay on disk, untracked. "-f" lets a file that was changed again after staging be
  // unstaged too (git otherwise refuses it); --cached never touches the work tree, and the staged
  // snapshot is dropped exactly as restoring from HEAD would drop it.
  auto command = has_commits ? std::vector<std::string>{"restore", "--staged", "--"}
                             : std::vector<std::string>{"rm", "--cached", "-q", "-f", "--"};
  auto done = run_git_plain(path, command_with_files(std::move(command), files));
  if (!done) return fail(done.error());
  return {};
}

Result<std::string> git_file_diff(const std::string& path, const std::string& file, bool staged, bool untracked,
                                  const PathRule& rule) {
  if (auto checked = rule(path, file); !checked) return fail(checked.error());
  // Reading stops one byte past the cut: enough to know the text is longer, and an enormous file
  // (an untracked log or data dump) is never held whole.
  GitRunOptions options{.read_only = true, .output_cap = kDiffCap + 1, .cut_at_cap = true};
  Result<std::string> diff;
  if (untracked) {
    // git exits with 1 when the two sides differ, which they always do here.
    diff = run_git(path, {"diff", "--no-color", "--no-index", "--", "/dev/null", file}, {0, 1}, options);
  } else if (staged) {
    diff = run_git(path, {"diff", "--no-color", "--cached", "--", file}, {0}, options);
  } else {
    diff = run_git(path, {"diff", "--no-color", "--", file}, {0}, options);
  }
  if (!diff) return fail(diff.error());
  return cut_diff(std::move(*diff));
}

Result<std::string> git_commit(const std::string& path, const std::string& message) {
  std::string text(trim_white_space(message));
  if (text.empty()) return fail("Write a commit message first.");

  auto staged = run_git_plain(path, {"diff", "--cached", "--name-only"}, {.read_only = true});
  if (!staged) return fail(staged.error());
  if (trim_white_space(*staged).empty()) return fail("Nothing is staged.");

  if (auto committed = run_git_plain(path, {"commit", "-m", text}); !committed) return fail(committed.error());
  // The commit exists even if its hash cannot be read back; that failure is still reported.
  auto hash = run_git_plain(path, {"rev-parse", "--short", "HEAD"}, {.read_only = true});
  if (!hash) return fail(hash.error());
  return std::string(trim_white_space(*hash));
}

}  // namespace halvex::git
