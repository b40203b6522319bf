/*
 * Checks a run, claims its id in the registry and starts its engine, in that order, so no engine
 * starts for an id that is already taken. Until the engine has started, each failure after
 * registration must release the id here; afterwards the engine's own thread releases it.
 */
#include "thread/thread_run.h"

#include "framework/core/text.h"
#include "thread/claude_run.h"
#include "thread/local_run.h"

namespace halvex::thread {
namespace {

// Returns nothing on success and the refusal sentence otherwise. A host without a registry is
// refused here, although unregister_run merely skips one.
std::optional<std::string> register_run(const RunHost& host, const std::string& run_id,
                                        const std::shared_ptr<ThreadRunEntry>& entry) {
  if (!host.runs) return "Thread runner is unavailable.";
  switch (host.runs->try_register(run_id, entry)) {
    case RegisterOutcome::Registered: return std::nullopt;
    case RegisterOutcome::AlreadyRunning: return "That thread is already running.";
    case RegisterOutcome::AtLimit:
      return std::to_string(kMaxRunningThreads) + " agents are already running — wait for one to finish.";
    case RegisterOutcome::Unavailable: break;
  }
  return "Thread runner is unavailable.";
}

}  // namespace

Result<void> start_thread_run(const RunHost& host, const ThreadRunArgs& args, const cli::Environment& env) {
  if (auto refusal = refuse_thread_run(args)) return fail(std::move(*refusal));
  auto entry = std::make_shared<ThreadRunEntry>();
  if (auto refusal = register_run(host, args.run_id, entry)) return fail(std::move(*refusal));

  if (args.engine == "local") {
    if (trim_white_space(args.endpoint.value_or("")).empty()) {
      unregister_run(host, args.run_id, entry.get());
      return fail("No AI machine is set up yet — add one in Settings → AI Machines.");
    }
    // Ownership of the entry moves to the run's thread, and run_local_agent unregisters it from
    // there.
    start_local_run(host, std::move(entry), local_run_inputs(args));
    return {};
  }

  cli::HeadlessRunRequest request{.env = env, .args = build_claude_args(args), .cwd = args.cwd, .prompt = args.prompt};
  // The entry is copied, not moved, because the failure branch still needs its address to
  // unregister it.
  if (auto started = start_claude_run(host, args.run_id, entry, std::move(request)); !started) {
    unregister_run(host, args.run_id, entry.get());
    return fail(started.error());
  }
  return {};
}

}  // namespace halvex::thread
