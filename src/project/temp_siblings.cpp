#include "project/temp_siblings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "project/safe_open.h"

namespace halvex::project {
namespace {

constexpr std::string_view kSuffix = ".halvex-tmp";
// A sibling this recent may belong to a save that has created it but not locked it yet.
constexpr time_t kMinimumAgeSeconds = 10;

}  // namespace

bool is_temp_sibling_name(std::string_view name) {
  if (!name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view digits = name.substr(dot + 1);
  if (digits.empty() || digits.size() > 20) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

void remove_stale_temp_siblings(int dirfd) {
  const int listing = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  std::vector<std::string> candidates;
  while (dirent* entry = ::readdir(dir))
    if (is_temp_sibling_name(entry->d_name)) candidates.emplace_back(entry->d_name);
  ::closedir(dir);

  const time_t now = ::time(nullptr);
  for (const auto& name : candidates) {
    UniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < kMinimumAgeSeconds) continue;
    // A save that is still writing holds the lock; only a sibling nobody holds is stale. The
    // name is checked to still be this file before it goes.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat again {};
    if (::fstatat(dirfd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == st.st_ino &&
        again.st_dev == st.st_dev)
      ::unlinkat(dirfd, name.c_str(), 0);
  }
}

}  // namespace halvex::project
