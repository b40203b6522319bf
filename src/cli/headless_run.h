#pragma once
// One headless run of the `claude` CLI, as thread runs, chat replies and director turns make it:
// the program found by the one lookup, started in its own process group with three pipes, the
// prompt written to standard input, standard output handed over line by line, standard error kept
// beside it, and the whole group killed on a cancel or when the line reader wants no more. What
// the lines mean is the caller's business.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/environment.h"
#include "framework/core/process.h"
#include "framework/core/result.h"

namespace halvex::cli {

// A single output line past this size is dropped whole, so a stream without line feeds cannot
// exhaust memory.
inline constexpr size_t kMaxOutputLineBytes = 64u << 20;
// Standard error is kept up to this size; only its beginning ever reaches the user.
inline constexpr size_t kMaxErrorOutputBytes = 16u << 20;

struct HeadlessRunRequest {
  Environment env;                 // where `claude` is looked up (HALVEX_CLAUDE_BIN, PATH)
  std::vector<std::string> args;   // after the program and its leading arguments
  std::optional<std::string> cwd;  // none keeps the application's own working folder
  std::string prompt;              // written to standard input, which is then closed
};

// Sees each line of standard output without its line feed, on a reader thread, one at a time.
// Answering false stops the reading and kills the CLI with everything it started.
using OutputLineFn = std::function<bool(std::string_view line)>;

struct HeadlessRunEnd {
  bool cancelled = false;    // the cancel flag was set: the group was killed, nothing was drained
  bool stopped = false;      // the line reader wanted no more: the group was killed
  bool failed = false;       // the CLI did not exit with code 0 (a kill included)
  std::string error_output;  // the first kMaxErrorOutputBytes of standard error, bytes as written
};

class HeadlessRun {
 public:
  // Looks the program up and starts it. Errors: kClaudeNotFound, "Couldn't launch `claude`: {}"
  // with the system's reason.
  static Result<HeadlessRun> start(HeadlessRunRequest request);

  // Writes the prompt, hands the output lines to `on_line` and returns once the CLI has exited and
  // its output has ended, or 3 seconds after the exit at most: a tool it left running may hold the
  // pipes open. A cancel kills the group within 40 ms and returns without draining. No line is
  // handed over once this has returned, and a line read after a cancel is dropped. Called once.
  HeadlessRunEnd finish(const std::atomic<bool>& cancel, OutputLineFn on_line);

 private:
  HeadlessRun(ChildProcess child, std::string prompt) : child_(std::move(child)), prompt_(std::move(prompt)) {}
  ChildProcess child_;
  std::string prompt_;
};

}  // namespace halvex::cli
