/*
 * Lists, reads and saves files inside a project folder. Each project_ function resolves the root
 * and relative path first, then hands the resulting ProjectPath to the matching resolved function.
 * Those open the path again through open_beneath or open_parent_creating, and a refused link is
 * reported as a path outside the project. Reads are made from a descriptor whose type was checked,
 * and saves go to a locked temporary sibling that replaces the target in one rename.
 */
#include "project/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "framework/core/text.h"
#include "project/names.h"
#include "project/safe_open.h"
#include "project/temp_siblings.h"

namespace halvex::project {
namespace {

const std::string kFolderNotFile = "That's a folder, not a file.";

std::string outside() { return std::string(kOutsideProject); }

// A regular file opened for reading, its status taken from the open descriptor. Nothing that is
// not a regular file is ever opened for reading: a FIFO would block the reader for good and a
// device node can act on open.
struct OpenedFile {
  UniqueFd fd;
  struct stat st {};
};

// Works in two steps: an O_PATH handle lets the type be checked without opening the file for
// input, and only a regular file is then opened for reading.
Result<OpenedFile> open_regular_file(const ProjectPath& file) {
  auto handle = open_beneath(file, O_PATH);
  if (!handle) {
    if (is_link_refusal(handle.error())) return fail(outside());
    return fail("Couldn't open that file: " + os_error_text(handle.error()));
  }
  struct stat st {};
  if (::fstat(handle->get(), &st) != 0) return fail("Couldn't open that file: " + os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(kFolderNotFile);
  if (!S_ISREG(st.st_mode)) return fail("Couldn't open that file: not a regular file");
  // Re-open the very inode that was checked, not the name, which may have changed meanwhile.
  std::string self = "/proc/self/fd/" + std::to_string(handle->get());
  // O_NONBLOCK and O_NOCTTY keep the open from waiting on a pipe or taking over a terminal. They
  // matter most for the fallback below, which opens by name again.
  UniqueFd fd(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    // Reached when the descriptor link cannot be opened, for example where /proc is not mounted.
    auto again = open_beneath(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!again) {
      if (is_link_refusal(again.error())) return fail(outside());
      return fail("Couldn't open that file: " + os_error_text(again.error()));
    }
    fd = std::move(*again);
  }
  OpenedFile out;
  if (::fstat(fd.get(), &out.st) != 0) return fail("Couldn't open that file: " + os_error_text(errno));
  // The fallback may have reached another file under the same name, so device and inode must match
  // those of the checked handle.
  if (!S_ISREG(out.st.st_mode) || out.st.st_ino != st.st_ino || out.st.st_dev != st.st_dev)
    return fail("Couldn't open that file: not a regular file");
  out.fd = std::move(fd);
  return out;
}

// Reads from the start until end of file or `cap` bytes.
std::expected<std::string, int> read_head(int fd, size_t cap) {
  std::string out;
  out.resize(cap);
  size_t held = 0;
  // A read may return fewer bytes than asked for, so the loop goes on until the cap or end of
  // file; an interrupted read is simply retried.
  while (held < cap) {
    ssize_t n = ::read(fd, out.data() + held, cap - held);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    held += static_cast<size_t>(n);
  }
  out.resize(held);
  return out;
}

// Decoding replaces invalid sequences, so the bytes are valid exactly when decoding leaves them
// unchanged.
bool is_valid_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

Result<void> write_all(int fd, std::string_view bytes) {
  // A write may take only part of the bytes; the view shrinks by what was taken until nothing is
  // left. Empty contents write nothing and succeed.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

Result<DirListing> list_resolved_dir(const ProjectPath& folder) {
  if (!folder.exists) return fail("Couldn't open that folder: " + os_error_text(ENOENT));
  auto fd = open_beneath(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) {
    if (is_link_refusal(fd.error())) return fail(outside());
    return fail("Couldn't open that folder: " + os_error_text(fd.error()));
  }
  DIR* dir = ::fdopendir(fd->get());
  if (!dir) return fail("Couldn't open that folder: " + os_error_text(errno));
  // The stream now owns the descriptor and closedir will close it; until this point the wrapper
  // closes it on failure.
  fd->release();

  DirListing listing;
  std::vector<std::string> keys;
  while (dirent* entry = ::readdir(dir)) {
    const char* raw = entry->d_name;
    if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0) continue;
    std::string name = utf8_lossy(raw);
    // Left out before the limit is tested, so it never uses up a place in the listing.
    if (name == ".git") continue;
    // Tested before adding, so a folder with exactly 2,000 listable entries is not marked as
    // truncated; it takes one more.
    if (listing.entries.size() == kMaxListedEntries) {
      listing.truncated = true;
      break;
    }
    struct stat st {};
    // An entry that vanished since it was read is skipped. A link is described by its own status,
    // so its size is that of the link and not of the target.
    if (::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    ListedEntry item;
    item.dir = S_ISDIR(st.st_mode);
    item.size = item.dir ? 0 : static_cast<uint64_t>(st.st_size);
    std::string full = folder.path;
    // A project folder of "/" already ends in a slash, and a second one must not be added.
    if (full.back() != '/') full += '/';
    full += raw;
    item.rel = relative_slash_path(folder.root, full);
    // keys and entries grow together, so one index addresses both. Adding to only one of them
    // would break the sort below.
    keys.push_back(lower_case(name));
    item.name = std::move(name);
    listing.entries.push_back(std::move(item));
  }
  ::closedir(dir);

  // Lower-case once per entry, then a stable sort of the positions.
  std::vector<size_t> order(listing.entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto &ea = listing.entries[a], &eb = listing.entries[b];
    if (ea.dir != eb.dir) return ea.dir;
    return keys[a] < keys[b];
  });
  std::vector<ListedEntry> sorted;
  sorted.reserve(order.size());
  // Entries are moved only after the sort, because the comparison still reads them through their
  // old positions.
  for (size_t i : order) sorted.push_back(std::move(listing.entries[i]));
  listing.entries = std::move(sorted);
  return listing;
}

Result<ProjectFileRead> read_resolved_file(const ProjectPath& file) {
  ProjectFileRead out;
  // A missing file is a successful answer with exists false, not an error.
  if (!file.exists) return out;
  auto opened = open_regular_file(file);
  if (!opened) return fail(opened.error());
  out.exists = true;
  out.size = static_cast<uint64_t>(opened->st.st_size);
  auto bytes = read_head(opened->fd.get(), kMaxReadBytes);
  opened->fd = UniqueFd();
  if (!bytes) return fail("Couldn't read that file: " + os_error_text(bytes.error()));
  // Judged by the size taken at open, so a file of exactly 524,288 bytes is complete and one byte
  // more is truncated.
  out.truncated = out.size > kMaxReadBytes;

  std::string_view probe(bytes->data(), std::min(bytes->size(), kBinaryProbeBytes));
  // A NUL in the first 8,000 bytes marks the file as binary, and its text stays empty; a later NUL
  // does not.
  if (probe.find('\0') != std::string_view::npos) {
    out.binary = true;
    return out;
  }
  out.text = utf8_lossy(*bytes);
  if (out.text.size() == bytes->size() && out.text == *bytes) return out;
  // A cut that fell inside a character is not a defect of the file itself.
  size_t complete = utf8_complete_prefix(*bytes);
  // If a three-byte character starts at offset 524,287, only its first byte is kept. The 524,287
  // bytes before it are checked alone, and when they are valid the result is truncated but not
  // lossy.
  bool only_cut_tail =
      out.truncated && complete < bytes->size() && is_valid_utf8(std::string_view(*bytes).substr(0, complete));
  out.lossy = !only_cut_tail;
  return out;
}

std::expected<void, SaveFailure> save_resolved_file(const ProjectPath& file, std::string_view contents) {
  auto failure = [](SaveStep step, std::string reason = {}) {
    return std::unexpected(SaveFailure{step, std::move(reason)});
  };
  // Links and folders are refused before open_parent_creating runs. Other open errors are passed
  // over here and left for the later steps to report.
  if (file.exists) {
    auto handle = open_beneath(file, O_PATH);
    if (!handle && is_link_refusal(handle.error())) return failure(SaveStep::Outside);
    struct stat st {};
    if (handle && ::fstat(handle->get(), &st) == 0 && S_ISDIR(st.st_mode)) return failure(SaveStep::IsFolder);
  }
  auto parent = open_parent_creating(file);
  if (!parent) {
    if (is_link_refusal(parent.error())) return failure(SaveStep::Outside);
    if (parent.error() == EISDIR) return failure(SaveStep::IsFolder);
    return failure(SaveStep::CreateFolder, os_error_text(parent.error()));
  }
  // The steps below work relative to this one descriptor, so the temporary file and the target
  // stay in the same folder even if that folder is renamed meanwhile.
  const int dirfd = parent->fd.get();
  const std::string& name = parent->name;

  // An existing file keeps its permission bits: a 0600 file holding tokens must not become
  // world-readable by being saved. Only a regular file counts; a link's own mode means nothing.
  std::optional<mode_t> keep_mode;
  struct stat old {};
  if (::fstatat(dirfd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
    keep_mode = old.st_mode & 07777;

  remove_stale_temp_siblings(dirfd);
  const std::string temp = temp_sibling_name(name, wall_clock_nanoseconds());
  // O_EXCL makes a name that already exists an error instead of overwriting it. The mode is
  // narrowed by the umask, which is what a new file ends up with.
  UniqueFd fd(::openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return failure(SaveStep::Write, os_error_text(errno));
  // Held until the descriptor closes: while it is held no other save takes the sibling for stale.
  ::flock(fd.get(), LOCK_EX);
  // Callers build the error text before calling, since closing and unlinking can change errno.
  auto abandon = [&](std::string error) {
    fd = UniqueFd();
    ::unlinkat(dirfd, temp.c_str(), 0);
    return failure(SaveStep::Write, std::move(error));
  };
  // Set before the first write, so the contents never sit under wider permissions than the old
  // file had. Unlike the mode given to openat, fchmod ignores the umask.
  if (keep_mode && ::fchmod(fd.get(), *keep_mode) != 0) return abandon(os_error_text(errno));
  if (auto written = write_all(fd.get(), contents); !written) return abandon(written.error());
  // On disk before the rename, so a crash never leaves an empty file in place of the old one.
  if (::fsync(fd.get()) != 0) return abandon(os_error_text(errno));
  // Closed by hand so that a late write error is seen. The release leaves the wrapper empty, so
  // abandon cannot close the descriptor twice.
  if (::close(fd.release()) != 0) return abandon(os_error_text(errno));
  // The rename replaces whatever has the target's name, a link included, and never follows it.
  if (::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) return abandon(os_error_text(errno));
  return {};
}

Result<void> write_resolved_file(const ProjectPath& file, std::string_view contents) {
  auto saved = save_resolved_file(file, contents);
  if (saved) return {};
  switch (saved.error().step) {
    case SaveStep::Outside: return fail(outside());
    case SaveStep::IsFolder: return fail(kFolderNotFile);
    case SaveStep::CreateFolder: return fail("Couldn't create the folder: " + saved.error().reason);
    case SaveStep::Write: break;
  }
  return fail("Couldn't save: " + saved.error().reason);
}

Result<DirListing> project_list_dir(std::string_view root, std::string_view rel) {
  auto folder = resolve_in_project(root, rel);
  if (!folder) return fail(folder.error());
  return list_resolved_dir(*folder);
}

Result<ProjectFileRead> project_read_file(std::string_view root, std::string_view rel) {
  auto file = resolve_in_project(root, rel);
  if (!file) return fail(file.error());
  return read_resolved_file(*file);
}

Result<void> project_write_file(std::string_view root, std::string_view rel, std::string_view contents) {
  // Checked before the path is resolved; exactly 1,048,576 bytes are still accepted.
  if (contents.size() > kMaxWriteBytes) return fail("That file is too large to save from here.");
  if (trim_white_space(rel).empty()) return fail("No file name given.");
  auto file = resolve_in_project(root, rel);
  if (!file) return fail(file.error());
  return write_resolved_file(*file, contents);
}

nlohmann::ordered_json to_json(const DirListing& listing) {
  auto entries = nlohmann::ordered_json::array();
  for (const auto& e : listing.entries)
    entries.push_back({{"name", e.name}, {"rel", e.rel}, {"dir", e.dir}, {"size", e.size}});
  return {{"entries", std::move(entries)}, {"truncated", listing.truncated}};
}

nlohmann::ordered_json to_json(const ProjectFileRead& r) {
  return {{"text", r.text},     {"size", r.size},   {"truncated", r.truncated},
          {"binary", r.binary}, {"lossy", r.lossy}, {"exists", r.exists}};
}

}  // namespace halvex::project
