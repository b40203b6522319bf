#pragma once
// One headless turn of the `claude` CLI as a thread run: the command line, and the runner that
// forwards the CLI's output lines and decides the outcome when the process ends.
#include <memory>
#include <string>
#include <vector>

#include "cli/headless_run.h"
#include "framework/core/result.h"
#include "thread/run_args.h"
#include "thread/thread_event.h"

namespace halvex::thread {

inline constexpr std::string_view kAgentStoppedText = "The agent stopped without finishing. Is `claude` signed in?";

// One "Bash(<prefix>:*)" rule per command prefix the built-in agent's restricted shell allows, in
// that list's order: what the CLI may run without asking in "acceptEdits" mode.
std::vector<std::string> build_allowed_tools();

// The arguments after the program (and its leading arguments): stream-JSON mode, then model,
// effort, permission rules and the session to resume, as the run's arguments ask.
std::vector<std::string> build_claude_args(const ThreadRunArgs& args);

// Starts the CLI and, once it runs, the runner thread that reports through `host` until the run's
// done event. The error is the launch's sentence when the program could not be found or started
// (nothing is reported then).
Result<void> start_claude_run(const RunHost& host, const std::string& run_id, std::shared_ptr<ThreadRunEntry> entry,
                              cli::HeadlessRunRequest request);

}  // namespace halvex::thread
