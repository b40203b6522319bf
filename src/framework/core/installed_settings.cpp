/*
 * Reads a settings file whole into memory after checking, on the open descriptor, that it is a
 * regular file that neither group nor others may write and that it fits `cap`. A file that doesn't
 * exist gives an empty optional, not an error.
 */
#include "framework/core/installed_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/core/unique_fd.h"

namespace halvex {

Result<std::optional<std::string>> read_installed_settings_file(const std::filesystem::path& path, size_t cap) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    return fail("can't be read: " + os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("is not a file");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return fail("may be changed by other users");
  if (static_cast<size_t>(st.st_size) > cap) return fail("is too large");
  // Read from the descriptor that was checked, never the path again, and never past the cap.
  std::string text(cap + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("can't be read: " + os_error_text(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // The buffer's one extra byte shows a file that grew after the size check: with a cap of 100, a
  // 101st byte is refused.
  if (got > cap) return fail("is too large");
  text.resize(got);
  return text;
}

}  // namespace halvex
