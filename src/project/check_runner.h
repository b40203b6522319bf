#pragma once
// Runs a project's check command (or the coding agent's shell command) through `sh -c` in the
// project folder with a time limit, and answers one `CommandRun`.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"

namespace halvex::project {

inline constexpr uint64_t kMinCheckSeconds = 5;
inline constexpr uint64_t kMaxCheckSeconds = 3600;
inline constexpr size_t kCheckOutputTail = 24576;
inline constexpr std::string_view kEarlierOutputTrimmed = "… earlier output trimmed …";
inline constexpr std::string_view kCheckTimedOutText = "(output unavailable: the check was stopped at its time limit)";

struct CommandRun {
  bool ok = false;              // not timed out and the shell exited with 0
  std::optional<int32_t> code;  // the shell's exit code; none after a signal or an unknown status
  bool timed_out = false;
  uint64_t duration_ms = 0;
  std::string output;  // stdout, then stderr when not blank; the tail when long
};

// The shell runs in its own session; at the limit the whole process group is killed, and after
// the shell ends the pipes are drained for a bounded time only, so a background process that
// keeps them open cannot hold the answer back. Memory stays bounded whatever the output size.
// When `cancel` turns true the group is killed as at the limit and the run reads as not ok.
Result<CommandRun> run_shell_command(std::string_view cwd, std::string_view command, uint64_t timeout_secs,
                                     const std::atomic<bool>* cancel = nullptr);

// run_shell_command, with its own sentence for a project that has no check command.
Result<CommandRun> project_run_check(std::string_view cwd, std::string_view command, uint64_t timeout_secs);

// The effective limit in seconds: min(max(requested, 5), 3600).
uint64_t check_time_limit(uint64_t requested_secs);

// Joins the two streams (stderr after a line feed when needed; dropped when blank) and keeps the
// last 24,576 bytes behind the trimmed-output marker, starting on a character boundary.
std::string assemble_check_output(std::string_view out, std::string_view err, bool err_blank);

// {ok, code, timedOut, durationMs, output}, in this order.
nlohmann::ordered_json to_json(const CommandRun& run);

}  // namespace halvex::project
