#include "usage/state_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "framework/core/unique_fd.h"

namespace halvex::usage {
namespace {

// Far beyond one cursor for each of a million logs; a larger file is not one this program wrote.
constexpr off_t kMaxStateBytes = 256 << 20;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The text of a regular file and the status it had when it was opened.
std::optional<std::string> read_state_file(const std::filesystem::path& path, struct stat& st) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxStateBytes) return std::nullopt;
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::pread(fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // shorter than it was a moment ago: read what is there, the parser judges it
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace

bool StateStore::Stamp::operator==(const Stamp& o) const {
  return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
         modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
         changed.tv_nsec == o.changed.tv_nsec;
}

StateStore::Stamp StateStore::stamp_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

State& StateStore::load(const std::optional<std::filesystem::path>& path, bool& must_save) {
  must_save = false;
  struct stat st {};
  if (path && path_ == path && ::stat(path->c_str(), &st) == 0 && stamp_of(st) == stamp_) return state_;

  path_.reset();
  state_ = {};
  if (!path) return state_;
  auto text = read_state_file(*path, st);
  auto parsed = text ? parse_state(*text) : std::nullopt;
  if (!parsed) {
    must_save = true;  // missing or unusable: replaced by a fresh state at the end of the call
    return state_;
  }
  state_ = std::move(*parsed);
  path_ = *path;
  stamp_ = stamp_of(st);
  return state_;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
void StateStore::save(const std::filesystem::path& path) {
  path_.reset();
  std::filesystem::path temp = path;
  temp += ".tmp";
  std::string text = serialize_state(state_);
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || !write_all(fd.get(), text)) return;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  path_ = path;
  stamp_ = stamp_of(st);
}

}  // namespace halvex::usage
