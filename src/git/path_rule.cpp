/*
 * Decides whether a project-relative name stays inside the project folder once symbolic links are
 * followed. The name is first joined to the real root piece by piece, with ".." refused. An
 * existing target is then resolved and compared with the root; for a missing one, check_missing
 * follows dangling links and climbs to the nearest existing folder, which must pass the same
 * comparison. Nothing is created or changed on disk, so the answer holds only for the moment of
 * the call.
 */
#include "git/path_rule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace halvex::git {
namespace {

constexpr const char* kFolderGone = "That project folder no longer exists.";
constexpr const char* kOutside = "That path is outside the project.";
constexpr int kMaxLinkHops = 40;

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// realpath needs every part of the path to exist, and the buffer it allocates must be released
// with free.
Result<std::string> canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return fail("Couldn't resolve that path: " + os_error(errno));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// The slash test keeps "/a/bc" out of the root "/a/b". The root "/" needs its own case because it
// already ends in the slash.
bool inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

// stat follows links, so a dangling link counts as missing and goes to check_missing.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

Result<void> check_existing(const std::string& path, const std::string& root) {
  auto real = canonical(path);
  if (!real) return fail(real.error());
  if (!inside(*real, root)) return fail(kOutside);
  return {};
}

// `path` does not exist. A dangling link on the way is followed to where it would lead, and the
// nearest existing folder of that place must lie inside the project.
Result<void> check_missing(const std::string& path, const std::string& root, int hops) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (hops == 0) return fail("Couldn't resolve that path: " + os_error(ELOOP));
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) return fail("Couldn't resolve that path: " + os_error(errno));
    std::string destination(buffer.data(), static_cast<size_t>(n));
    // A relative link target counts from the folder holding the link, not from the working
    // directory.
    if (destination.empty() || destination[0] != '/') destination = parent_of(path) + "/" + destination;
    if (exists(destination)) return check_existing(destination, root);
    // Only following a link uses up a hop, which ends link cycles; climbing to the parent shortens
    // the path and ends by itself.
    return check_missing(destination, root, hops - 1);
  }
  std::string parent = parent_of(path);
  if (parent == path) return {};
  if (exists(parent)) return check_existing(parent, root);
  return check_missing(parent, root, hops);
}

}  // namespace

Result<std::string> resolve_inside_project(const std::string& root, const std::string& rel) {
  if (root.empty() || root[0] != '/' || root.find('\0') != std::string::npos) return fail(kFolderGone);
  auto real_root = canonical(root);
  if (!real_root) return fail(kFolderGone);

  if (rel.find('\0') != std::string::npos || rel.starts_with('/')) return fail(kOutside);
  std::string target = *real_root;
  // "a//./b" adds just "a" and "b". An empty `rel` adds nothing and means the root itself.
  for (size_t start = 0; start <= rel.size();) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string_view part(rel.data() + start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return fail(kOutside);
    if (target.back() != '/') target += '/';
    target += part;
  }

  if (exists(target)) {
    auto real = canonical(target);
    if (!real) return fail(real.error());
    if (!inside(*real, *real_root)) return fail(kOutside);
    return *real;
  }
  if (auto ok = check_missing(target, *real_root, kMaxLinkHops); !ok) return fail(ok.error());
  return target;
}

}  // namespace halvex::git
