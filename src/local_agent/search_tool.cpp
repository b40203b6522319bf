// Search: file names and lines that contain a text, case-insensitively, with bounded work.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "framework/core/text.h"
#include "local_agent/tool_impl.h"
#include "local_agent/tool_text.h"
#include "project/names.h"

namespace halvex::local_agent {
namespace {

constexpr size_t kMaxMatches = 60;
constexpr size_t kEntryBudget = 20000;
constexpr uint64_t kMaxSearchedFileBytes = 524288;
constexpr size_t kSearchBinaryProbe = 4000;
constexpr size_t kMatchLineChars = 160;

// Applies to folders met during the walk; a folder named in the call's path is searched without
// this test.
bool skipped_folder(const char* name) { return name[0] == '.' || bulky_folder_name(name); }

// The state of one search, passed by reference through the whole recursion, so the match limit and
// the entry budget hold for the entire tree and not per folder.
struct Search {
  std::string term;  // lower case
  std::vector<std::string> matches;
  size_t budget = kEntryBudget;
  bool full() const { return matches.size() >= kMaxMatches; }
};

// An empty folder stands for the project root and gives the bare name; "src" and "a.cpp" give
// "src/a.cpp".
std::string child_display(const std::string& folder, const char* name) {
  std::string shown = folder.empty() ? std::string() : folder + "/";
  return shown + utf8_lossy(name);
}

void search_contents(Search& s, const std::string& display, int fd, uint64_t size) {
  // search_tree has already left out larger files, but a file named directly in the call arrives
  // here opened whatever its size.
  if (size > kMaxSearchedFileBytes) return;
  std::string bytes(size, '\0');
  size_t held = 0;
  while (held < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + held, bytes.size() - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    held += static_cast<size_t>(n);
  }
  // The file may have shrunk since its size was taken. The unread rest of the buffer is still
  // zeros, which the check below would take for binary data.
  bytes.resize(held);
  if (std::string_view(bytes).substr(0, kSearchBinaryProbe).find('\0') != std::string_view::npos) return;
  const std::string text = utf8_lossy(bytes);
  size_t line_number = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    // Files with CRLF line ends are matched and shown without the carriage return.
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++line_number;
    if (s.full()) return;
    // Matching is line by line, so a line is reported once however often it holds the term, and a
    // term with a line break in it finds nothing in file contents.
    if (project::lower_case(line).find(s.term) != std::string::npos)
      s.matches.push_back(display + ":" + std::to_string(line_number) + ": " +
                          trim_tool_output(trim_white_space(line), kMatchLineChars));
    if (end == text.size()) break;
    start = end + 1;
  }
}

// The name match goes in first and can take the last free place. A negative `fd` means the
// contents are not searched and only the name counts.
void search_file(Search& s, const std::string& display, std::string_view name, int fd, uint64_t size) {
  if (s.full()) return;
  if (project::lower_case(name).find(s.term) != std::string::npos) s.matches.push_back(display + " (name)");
  if (fd >= 0) search_contents(s, display, fd, size);
}

// Depth first, in the order the system lists entries; every entry looked at costs one unit of
// the budget. Links are never followed and only regular files are opened.
void search_tree(Search& s, int dirfd, const std::string& display) {
  if (s.full() || s.budget == 0) return;
  // fdopendir takes over the descriptor it is given and closedir closes it, while `dirfd` belongs
  // to the caller and is still needed for fstatat and openat. The duplicate shares its read
  // position with the original, hence the rewind before listing.
  int listing = ::dup(dirfd);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Tested again for each entry because a subfolder searched in the previous round may have used
    // up the budget or filled the matches.
    if (s.full() || s.budget == 0) break;
    --s.budget;
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
    const std::string shown = child_display(display, name);
    if (S_ISDIR(st.st_mode)) {
      if (skipped_folder(name)) continue;
      // O_NOFOLLOW repeats the link check at the open, since the entry could have been replaced by
      // a link after fstatat. The descriptor stays open while its subtree is searched, so open
      // descriptors grow with depth.
      project::UniqueFd sub(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub) search_tree(s, sub.get(), shown);
      continue;
    }
    // Stays empty for large files and for anything not regular; their names are still tested.
    project::UniqueFd fd;
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxSearchedFileBytes)
      fd = project::UniqueFd(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    search_file(s, shown, utf8_lossy(name), fd.get(), static_cast<uint64_t>(st.st_size));
  }
  ::closedir(dir);
}

}  // namespace

ToolOutcome search_tool(const ToolScope& scope, const json& args) {
  const std::string pattern = string_arg(args, "pattern");
  // Blank patterns are refused, but a valid one is not trimmed: " foo" matches only where the
  // space is present.
  if (trim_white_space(pattern).empty()) return error("Search needs a pattern.");
  std::string path = string_arg(args, "path");
  if (path.empty()) path = ".";
  auto target = project::resolve_in_project(scope.folder, path);
  if (!target) return error(target.error());
  if (!target->exists) return error(backticked(path) + " does not exist.");

  Search s{project::lower_case(pattern)};
  // O_PATH is enough to learn the type. The target is then opened again in the way its type needs.
  auto handle = project::open_beneath(*target, O_PATH);
  if (!handle) {
    if (project::is_link_refusal(handle.error())) return error(std::string(project::kOutsideProject));
    return error(backticked(path) + " does not exist.");
  }
  struct stat st {};
  if (::fstat(handle->get(), &st) != 0) return error(backticked(path) + " does not exist.");
  const std::string display = utf8_lossy(target->beneath);
  if (S_ISDIR(st.st_mode)) {
    auto folder = project::open_beneath(*target, O_RDONLY | O_DIRECTORY);
    if (folder) search_tree(s, folder->get(), display);
  } else if (S_ISREG(st.st_mode)) {
    auto file = open_project_file(*target);
    // Without a slash rfind returns npos, and adding 1 wraps to 0, so the whole string is the
    // name. For "src/a.cpp" it returns 3 and the name starts at 4.
    std::string_view name = std::string_view(display).substr(display.rfind('/') + 1);
    search_file(s, display, name, file ? file->get() : -1, static_cast<uint64_t>(st.st_size));
  } else {
    return error(backticked(path) + " does not exist.");
  }
  if (s.matches.empty()) return ok("No matches for " + backticked(pattern) + ".");
  std::string out;
  for (const auto& m : s.matches) {
    if (!out.empty()) out += '\n';
    out += m;
  }
  return ok(std::move(out));
}

}  // namespace halvex::local_agent
