#include "usage/log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "framework/core/unique_fd.h"

namespace halvex::usage {
namespace {

constexpr size_t kChunk = 1 << 20;

void parse_lines(std::string_view complete, LineParser& parser, std::vector<LogRecord>& out) {
  size_t begin = 0;
  while (begin < complete.size()) {
    size_t end = complete.find('\n', begin);
    if (end == std::string_view::npos) end = complete.size();
    if (end > begin)
      if (auto record = parser.parse(complete.substr(begin, end - begin))) out.push_back(std::move(*record));
    begin = end + 1;
  }
}

}  // namespace

void LogReader::reserve(size_t wanted) {
  if (wanted <= capacity_) return;
  size_t grown = std::max(wanted, capacity_ * 2);
  auto bigger = std::make_unique_for_overwrite<char[]>(grown + kLinePadding);
  if (size_) std::memcpy(bigger.get(), buffer_.get(), size_);
  buffer_ = std::move(bigger);
  capacity_ = grown;
}

LogRead LogReader::read(const std::string& path, uint64_t cursor) {
  LogRead result;
  // Non-blocking so that a pipe named like a log cannot stall the collection.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return result;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return result;
  uint64_t length = static_cast<uint64_t>(st.st_size);
  uint64_t start = length < cursor ? 0 : cursor;  // a shorter file was replaced or truncated
  if (start == length) {
    result.ok = true;
    result.cursor = length;
    return result;
  }
  if (start > uint64_t(std::numeric_limits<off_t>::max())) return result;
  ::posix_fadvise(fd.get(), static_cast<off_t>(start), 0, POSIX_FADV_SEQUENTIAL);

  // Reads to the end of the file as it is now; complete lines are parsed chunk by chunk and the
  // bytes after the last line feed are carried into the next chunk.
  size_ = 0;
  reserve(static_cast<size_t>(std::min<uint64_t>(kChunk, length - start + 1)));
  uint64_t offset = start;    // file offset of the next read
  uint64_t consumed = start;  // file offset just after the last complete line
  for (;;) {
    if (size_ == capacity_) reserve(capacity_ * 2);  // one long line
    ssize_t got = ::pread(fd.get(), buffer_.get() + size_, capacity_ - size_, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return LogRead{};
    }
    if (got == 0) break;
    offset += static_cast<uint64_t>(got);
    size_t filled = size_ + static_cast<size_t>(got);
    std::string_view bytes(buffer_.get(), filled);
    // The carried tail holds no line feed, so only the new bytes need searching.
    size_t last_lf = bytes.rfind('\n');
    if (last_lf == std::string_view::npos) {
      size_ = filled;
      continue;
    }
    parse_lines(bytes.substr(0, last_lf + 1), parser_, result.records);
    consumed += last_lf + 1;
    size_t tail = filled - (last_lf + 1);
    std::memmove(buffer_.get(), buffer_.get() + last_lf + 1, tail);
    size_ = tail;
  }
  result.ok = true;
  result.cursor = consumed;
  return result;
}

}  // namespace halvex::usage
