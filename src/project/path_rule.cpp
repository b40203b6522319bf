#include "project/path_rule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

#include "framework/core/text.h"
#include "project/safe_open.h"

namespace halvex::project {
namespace {

constexpr int kMaxLinkHops = 40;

std::string outside() { return std::string(kOutsideProject); }

std::expected<std::string, int> real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::unexpected(errno);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string join(std::string_view base, std::string_view name) {
  std::string out(base);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string join_all(std::string base, const std::vector<std::string>& parts, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) base = join(base, parts[i]);
  return base;
}

// A relative path: `parts[from..to)` below `start` ("" for none), "/" between parts.
std::string join_relative(std::string start, const std::vector<std::string>& parts, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (!start.empty()) start += '/';
    start += parts[i];
  }
  return start;
}

// The part of `path` below `root` ("" for root itself); both canonical, path inside root.
std::string below(std::string_view root, std::string_view path) {
  if (path.size() == root.size()) return "";
  return std::string(path.substr(root == "/" ? 1 : root.size() + 1));
}

std::vector<std::string> split_slash(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::expected<std::string, int> read_link(const std::string& path) {
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// Where `start` (absolute) leads when every symbolic link on the way is followed, including links
// whose destination is missing; below the first missing component the rest is taken as text.
std::expected<std::string, int> trace_links(const std::string& start) {
  std::vector<std::string> done;
  std::deque<std::string> todo;
  for (auto& part : split_slash(start)) todo.push_back(std::move(part));
  int hops = 0;
  bool missing = false;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    if (missing) {
      done.push_back(std::move(part));
      continue;
    }
    std::string candidate = join_all("/", done, 0, done.size());
    candidate = join(candidate, part);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      missing = true;
      done.push_back(std::move(part));
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      done.push_back(std::move(part));
      continue;
    }
    if (++hops > kMaxLinkHops) return std::unexpected(ELOOP);
    auto destination = read_link(candidate);
    if (!destination) return std::unexpected(destination.error());
    if (!destination->empty() && destination->front() == '/') done.clear();
    auto parts = split_slash(*destination);
    todo.insert(todo.begin(), parts.begin(), parts.end());
  }
  return join_all("/", done, 0, done.size());
}

}  // namespace

Result<std::string> canonical_project_root(std::string_view root) {
  // A relative folder would be taken from wherever the application was started.
  if (root.empty() || root.front() != '/' || root.find('\0') != std::string_view::npos)
    return fail(std::string(kProjectFolderGone));
  auto canonical = real_path(std::string(root));
  if (!canonical) return fail(std::string(kProjectFolderGone));
  return *canonical;
}

bool is_inside(std::string_view folder, std::string_view path) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '/';
}

std::string relative_slash_path(std::string_view base, std::string_view path) {
  std::string_view rest = path;
  if (!base.empty() && is_inside(base, path))
    rest = path.size() == base.size() ? "" : path.substr(base == "/" ? 1 : base.size() + 1);
  return utf8_lossy(rest);
}

Result<ProjectPath> resolve_in_project(std::string_view root, std::string_view rel) {
  auto croot = canonical_project_root(root);
  if (!croot) return fail(croot.error());
  // A NUL would cut the name short at the system call and open something else than was checked.
  if (rel.find('\0') != std::string_view::npos) return fail(outside());
  if (!rel.empty() && rel.front() == '/') return fail(outside());
  auto parts = split_slash(rel);
  std::vector<std::string> names;
  for (auto& part : parts) {
    if (part == ".") continue;
    if (part == "..") return fail(outside());
    names.push_back(std::move(part));
  }

  ProjectPath result;
  result.root = *croot;
  const std::string target = join_all(*croot, names, 0, names.size());

  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    auto canonical = real_path(target);
    if (!canonical) return fail("Couldn't resolve that path: " + os_error_text(canonical.error()));
    if (!is_inside(*croot, *canonical)) return fail(outside());
    result.path = *canonical;
    result.beneath = below(*croot, *canonical);
    result.exists = true;
    return result;
  }

  // Missing: the nearest existing ancestor must lie inside, and so must the destination of a
  // link right below it (a dangling link is still a way out for anything that opens it).
  for (size_t keep = names.size(); keep-- > 0;) {
    const std::string ancestor = join_all(*croot, names, 0, keep);
    if (::stat(ancestor.c_str(), &st) != 0) continue;
    auto canonical = real_path(ancestor);
    if (!canonical) return fail("Couldn't resolve that path: " + os_error_text(canonical.error()));
    if (!is_inside(*croot, *canonical)) return fail(outside());
    const std::string first_missing = join(*canonical, names[keep]);
    if (::lstat(first_missing.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      auto destination = trace_links(first_missing);
      if (!destination) return fail("Couldn't resolve that path: " + os_error_text(destination.error()));
      if (!is_inside(*croot, *destination)) return fail(outside());
    }
    result.path = target;
    result.beneath = join_relative(below(*croot, *canonical), names, keep, names.size());
    return result;
  }
  result.path = target;
  result.beneath = join_relative("", names, 0, names.size());
  return result;
}

Result<std::string> resolve_project_path(std::string_view root, std::string_view rel) {
  auto resolved = resolve_in_project(root, rel);
  if (!resolved) return fail(resolved.error());
  return std::move(resolved->path);
}

}  // namespace halvex::project
