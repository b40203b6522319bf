#include "project/safe_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "project/path_rule.h"

namespace halvex::project {
namespace {

std::atomic<bool> g_walk{false};

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The portable walk: one component at a time, each opened with O_NOFOLLOW; callers only pass
// plain names (no "..", no empty parts), so the walk cannot leave `dirfd`.
FdResult walk_open(int dirfd, std::string_view path, int flags, mode_t mode) {
  auto parts = components(path);
  UniqueFd holder;
  int at = dirfd;
  if (!path.empty() && path.front() == '/') {
    holder = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!holder) return std::unexpected(errno);
    at = holder.get();
  }
  if (parts.empty()) {
    int fd = ::openat(at, ".", flags | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
  }
  // O_NOFOLLOW with O_DIRECTORY reports a link as ENOTDIR; a link is a link whatever the flags.
  auto refusal = [](int at, const std::string& name) {
    int err = errno;
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) err = ELOOP;
    return std::unexpected(err);
  };
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string name(parts[i]);
    int fd = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return FdResult(refusal(at, name));
    holder = UniqueFd(fd);
    at = fd;
  }
  std::string last(parts.back());
  int fd = ::openat(at, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return FdResult(refusal(at, last));
  UniqueFd out(fd);
  if (flags & O_PATH) {
    // O_PATH | O_NOFOLLOW opens a final link itself instead of refusing it.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) return std::unexpected(ELOOP);
  }
  return out;
}

FdResult kernel_open(int dirfd, std::string_view path, int flags, mode_t mode, bool beneath) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | (beneath ? RESOLVE_BENEATH : 0);
  std::string text(path.empty() ? "." : path);
  for (;;) {
    long fd = ::syscall(SYS_openat2, dirfd, text.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno == EINTR || errno == EAGAIN) continue;
    return std::unexpected(errno);
  }
}

FdResult open_no_links(int dirfd, std::string_view path, int flags, mode_t mode, bool beneath) {
  if (!g_walk.load(std::memory_order_relaxed)) {
    auto fd = kernel_open(dirfd, path, flags, mode, beneath);
    if (fd || fd.error() != ENOSYS) return fd;
    g_walk.store(true, std::memory_order_relaxed);
  }
  return walk_open(dirfd, path, flags, mode);
}

}  // namespace

void set_beneath_mode(BeneathMode mode) { g_walk.store(mode == BeneathMode::Walk); }

FdResult open_beneath(const std::string& root, std::string_view beneath, int flags, mode_t mode) {
  // The project folder itself is reached by its canonical path with no link allowed on the way,
  // so a project folder replaced by a link since the check is refused too.
  if (beneath.empty()) return open_no_links(AT_FDCWD, root, flags, mode, false);
  auto root_fd = open_no_links(AT_FDCWD, root, O_PATH | O_DIRECTORY, 0, false);
  if (!root_fd) return root_fd;
  return open_no_links(root_fd->get(), beneath, flags, mode, true);
}

FdResult open_beneath(const ProjectPath& path, int flags, mode_t mode) {
  return open_beneath(path.root, path.beneath, flags, mode);
}

std::expected<ParentFolder, int> open_parent_creating(const ProjectPath& path) {
  auto parts = components(path.beneath);
  if (parts.empty()) return std::unexpected(EISDIR);
  auto at = open_no_links(AT_FDCWD, path.root, O_PATH | O_DIRECTORY, 0, false);
  if (!at) return std::unexpected(at.error());
  UniqueFd current = std::move(*at);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string name(parts[i]);
    if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
    auto next = open_no_links(current.get(), name, O_PATH | O_DIRECTORY, 0, true);
    if (!next) return std::unexpected(next.error());
    current = std::move(*next);
  }
  return ParentFolder{std::move(current), std::string(parts.back())};
}

}  // namespace halvex::project
