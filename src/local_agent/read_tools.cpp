// Read, List, GitStatus and GitDiff: the tools that look without changing anything.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "framework/core/text.h"
#include "git/git.h"
#include "local_agent/page_scanner.h"
#include "local_agent/tool_impl.h"
#include "local_agent/tool_text.h"

namespace halvex::local_agent {
namespace {

// Large pieces: the scan of a multi-gigabyte log is bound by system calls, not by counting.
constexpr size_t kReadChunk = 1024 * 1024;
// Only this many bytes at the head of a file are checked for a NUL byte.
constexpr size_t kBinaryProbe = 8000;
// Counts entries examined, not entries shown: .git uses up one of the 400 although it is left out
// of the listing.
constexpr size_t kMaxListed = 400;
constexpr size_t kToolOutputChars = 6000;

// Git output kept: far more than the 6,000 characters the model is shown, and the run is stopped
// past it, so a huge diff costs neither memory nor time.
const git::GitRunOptions kAgentGit{.read_only = true, .output_cap = 256 * 1024, .cut_at_cap = true};

// Keeps reading until `want` bytes are held or the file ends, since a single read may return less
// than asked. A result below `want` therefore means end of file, and read_tool's loop relies on
// that to know when to stop. A read interrupted by a signal is retried; other failures come back
// as the errno value.
std::expected<size_t, int> read_some(int fd, char* into, size_t want) {
  size_t held = 0;
  while (held < want) {
    ssize_t n = ::read(fd, into + held, want - held);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    held += static_cast<size_t>(n);
  }
  return held;
}

// start_line, start_column and max_lines, each a whole number of at least 1 when given.
std::expected<PageRequest, std::string> page_request(const json& args) {
  PageRequest request;
  // Each key is paired with a pointer into the local request, so one loop checks and stores all
  // three. A key that is absent, or arguments that are not an object, leave the PageRequest
  // default in place.
  for (auto [key, field] :
       {std::pair{"start_line", &request.start_line}, std::pair{"start_column", &request.start_column},
        std::pair{"max_lines", &request.max_lines}}) {
    if (!args.is_object() || !args.contains(key)) continue;
    auto value = positive_integer(args.at(key));
    if (!value) return std::unexpected(std::string(key) + " must be a positive integer.");
    *field = *value;
  }
  return request;
}

}  // namespace

// Opens in two steps. The O_PATH handle names the inode without opening it for reading, so a pipe
// or device can be turned away by its type before an open has any effect on it. The error is
// either an errno value or kNotRegularFile, and open_failure_reason turns both into text.
std::expected<project::UniqueFd, int> open_project_file(const project::ProjectPath& file) {
  auto handle = project::open_beneath(file, O_PATH);
  if (!handle) return std::unexpected(handle.error());
  struct stat st {};
  if (::fstat(handle->get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(kNotRegularFile);
  // Re-open the very inode that was checked, never the name again.
  std::string self = "/proc/self/fd/" + std::to_string(handle->get());
  // O_NONBLOCK keeps the open from waiting, O_NOCTTY keeps a terminal from becoming the
  // controlling one, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  project::UniqueFd fd(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  return fd;
}

// kNotRegularFile is this module's own code and not a system error, so it needs its text before
// the system's error table is asked.
std::string open_failure_reason(int err) {
  return err == kNotRegularFile ? "not a regular file" : project::os_error_text(err);
}

ToolOutcome read_tool(const ToolScope& scope, const json& args) {
  const std::string path = string_arg(args, "file_path");
  auto file = project::resolve_in_project(scope.folder, path);
  if (!file) return error(file.error());
  if (!file->exists) return error(backticked(path) + " does not exist.");
  auto fd = open_project_file(*file);
  if (!fd) {
    if (project::is_link_refusal(fd.error())) return error(std::string(project::kOutsideProject));
    if (fd.error() == EISDIR) return error(backticked(path) + " is a folder \u2014 use List.");
    return error("Couldn't read " + backticked(path) + ": " + open_failure_reason(fd.error()));
  }

  // One buffer serves every piece. That works because PageScanner::feed copies what it keeps into
  // its own strings before the next read overwrites these bytes.
  std::string chunk(kReadChunk, '\0');
  auto head = read_some(fd->get(), chunk.data(), kReadChunk);
  if (!head) return error("Couldn't read " + backticked(path) + ": " + project::os_error_text(head.error()));
  std::string_view first(chunk.data(), *head);
  // A NUL byte is taken as the sign of binary data. Plain English text stored as UTF-16 is refused
  // too, since every second byte of it is zero.
  if (first.substr(0, kBinaryProbe).find('\0') != std::string_view::npos)
    return error(backticked(path) + " is a binary file.");
  // The page arguments are checked after the file, so a missing or binary file is reported ahead
  // of a bad start_line.
  auto request = page_request(args);
  if (!request) return error(request.error());

  PageScanner scanner(*request);
  scanner.feed(first);
  // A full piece means there may be more; a shorter one was the last. A file of 2.5 MiB takes
  // reads of 1, 1 and 0.5 MiB and stops. One of exactly 1 MiB takes a second read that yields
  // nothing, and feed ignores the empty piece. Reading goes on after the page is complete because
  // the answer states the file's total line count.
  for (size_t got = *head; got == kReadChunk;) {
    auto more = read_some(fd->get(), chunk.data(), kReadChunk);
    if (!more) return error("Couldn't read " + backticked(path) + ": " + project::os_error_text(more.error()));
    got = *more;
    scanner.feed(std::string_view(chunk.data(), got));
  }
  return scanner.finish();
}

ToolOutcome list_tool(const ToolScope& scope, const json& args) {
  std::string path = string_arg(args, "path");
  if (path.empty()) path = ".";
  auto folder = project::resolve_in_project(scope.folder, path);
  if (!folder) return error(folder.error());
  // O_DIRECTORY makes the open fail on anything that is not a folder, so no separate type check is
  // needed. A missing folder is also reported from here.
  auto fd = project::open_beneath(*folder, O_RDONLY | O_DIRECTORY);
  if (!fd) {
    if (project::is_link_refusal(fd.error())) return error(std::string(project::kOutsideProject));
    return error("Couldn't open " + backticked(path) + ": " + project::os_error_text(fd.error()));
  }
  DIR* dir = ::fdopendir(fd->get());
  if (!dir) return error("Couldn't open " + backticked(path) + ": " + project::os_error_text(errno));
  // After fdopendir succeeds the stream owns the descriptor and closedir closes it. Without the
  // release it would be closed twice, and the second close could hit an unrelated file that got
  // the same number. When fdopendir fails, `fd` still owns it and closes it on return.
  fd->release();

  std::vector<std::string> entries;
  size_t looked_at = 0;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The 401st entry ends the loop before it is added.
    if (++looked_at > kMaxListed) break;
    if (std::strcmp(name, ".git") == 0) continue;
    std::string full = folder->path;
    if (full.back() != '/') full += '/';
    full += name;
    // "\" is an ordinary name character here and is shown as it is.
    std::string shown = project::relative_slash_path(folder->root, full);
    struct stat st {};
    // Flag 0 follows links, so a link to a folder also gets the trailing slash. A link whose
    // target is gone fails the stat and is listed without one.
    if (::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode)) shown += '/';
    entries.push_back(std::move(shown));
  }
  ::closedir(dir);
  if (entries.empty()) return ok("(empty folder)");
  // readdir promises no order, so the names are sorted by byte value. This comes after the cap: in
  // a larger folder the entries shown are the first ones the system returned, not the first in the
  // alphabet.
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += '\n';
    out += e;
  }
  return ok(std::move(out));
}

ToolOutcome git_status_tool(const ToolScope& scope, const json&) {
  auto status = git::run_git(scope.folder, {"status", "--short", "--branch"}, {0}, kAgentGit);
  if (!status) return error("Couldn't read git status: " + status.error());
  if (trim_white_space(*status).empty()) return ok("No changes \u2014 the working tree is clean.");
  return ok(trim_tool_output(*status, kToolOutputChars));
}

ToolOutcome git_diff_tool(const ToolScope& scope, const json& args) {
  const bool staged = true_arg(args, "staged");
  std::vector<std::string> git_args{"diff"};
  // With --staged git compares the index with the last commit; without it, the working tree with
  // the index.
  if (staged) git_args.push_back("--staged");
  const std::string path = string_arg(args, "file_path");
  // A blank path means the diff of the whole project.
  if (!trim_white_space(path).empty()) {
    // The resolved path serves only as a check; git is given the path as it was typed.
    if (auto checked = project::resolve_project_path(scope.folder, path); !checked) return error(checked.error());
    // The "--" makes git take what follows as a path, even when it looks like an option or matches
    // a branch name.
    git_args.insert(git_args.end(), {"--", path});
  }
  auto diff = git::run_git(scope.folder, git_args, {0, 1}, kAgentGit);
  if (!diff) return error("Couldn't read the diff: " + diff.error());
  // git diff leaves out untracked files, so a project whose only change is a new file that was
  // never added gets this answer too.
  if (trim_white_space(*diff).empty()) return ok(std::string("No ") + (staged ? "staged" : "unstaged") + " changes.");
  return ok(trim_tool_output(*diff, kToolOutputChars));
}

}  // namespace halvex::local_agent
