#pragma once
// Our pseudo-terminal layer: a PTY pair of a given size whose descriptors are all close-on-exec
// (a slave leaked into some other child would keep the session from ever ending), a non-blocking
// master, the writer that never blocks its caller, and the child's kill handle.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "framework/core/result.h"
#include "framework/core/unique_fd.h"

namespace halvex::terminal {

using halvex::os_error_text;
using halvex::UniqueFd;

struct PtyPair {
  UniqueFd master;         // non-blocking; every dup of it shares that
  UniqueFd slave;          // held until the child has its own, then released
  std::string slave_path;  // what the child opens as its terminal
};

// Opens a PTY pair of rows x cols (pixel sizes 0); 0 counts as 1.
Result<PtyPair> open_pty(uint16_t rows, uint16_t cols);
// Sets the terminal size through the master; the program gets SIGWINCH.
Result<void> resize_pty(int master_fd, uint16_t rows, uint16_t cols);
// Whether the terminal hides what is typed: line mode with echo off, as password prompts set it
// (sudo, ssh, `read -s`). A program in raw mode (a shell's line editor, a full-screen program)
// also turns echo off but shows the input itself, so that does not count. Read through the
// master; false when the terminal cannot say.
bool pty_hides_input(int master_fd);

// The child's input. A write takes what the terminal accepts at once and queues the rest for a
// background sender, in order, so a program that is not reading never blocks the caller.
// Releasing the writer writes the terminal's end-of-file character (when one is set) and closes
// it: a shell at an empty prompt ends, and a half-typed line is never submitted (no newline is
// written first). Input still queued at that moment is dropped with the session.
class PtyWriter {
 public:
  explicit PtyWriter(UniqueFd fd);
  ~PtyWriter();
  PtyWriter(const PtyWriter&) = delete;
  PtyWriter& operator=(const PtyWriter&) = delete;

  // Fails with the operating system's error text when the terminal refuses the input.
  Result<void> write(std::string_view data);
  // Nothing is buffered in this process beyond the queue the sender drains; always succeeds.
  Result<void> flush() { return {}; }
  // Bytes accepted but not yet handed to the terminal.
  size_t queued() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Sends SIGHUP to the child through its pidfd, which can never hit a re-used process id.
class ChildKiller {
 public:
  explicit ChildKiller(UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}
  Result<void> kill() const;

 private:
  UniqueFd pidfd_;
};

}  // namespace halvex::terminal
