#pragma once
// The one owner of a file descriptor: closed when the owner goes, moved but never copied.
#include <string>
#include <utility>

#include "framework/core/result.h"

namespace halvex {

// "Input/output error (os error 5)": the operating system's text for an error number, the form
// every "{}" of an error sentence carries.
std::string os_error_text(int error_number);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor held (if any).
  void reset();
  // Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  // Another descriptor of the same open file (close-on-exec).
  Result<UniqueFd> duplicate() const;

 private:
  int fd_ = -1;
};

}  // namespace halvex
