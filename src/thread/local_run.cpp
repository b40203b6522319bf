#include "thread/local_run.h"

#include <thread>

namespace halvex::thread {

LocalRunInputs local_run_inputs(const ThreadRunArgs& args) {
  return {args.run_id,
          args.cwd,
          args.prompt,
          args.model.value_or(""),
          args.permission.value_or(""),
          args.endpoint.value_or(""),
          args.token.value_or(""),
          args.model_options,
          args.history.value_or(std::vector<std::pair<std::string, std::string>>{}),
          args.check_command.value_or("")};
}

void start_local_run(const RunHost& host, std::shared_ptr<ThreadRunEntry> entry, LocalRunInputs inputs) {
  // Until the agent loop is part of the application, the turn ends at once with a sentence that
  // says so, through the same registry and done event as every run.
  std::thread([host, entry = std::move(entry), run_id = std::move(inputs.run_id)] {
    unregister_run(host, run_id, entry.get());
    emit_thread_done(host, run_id, false, false, std::string(kLocalAgentUnavailable));
  }).detach();
}

}  // namespace halvex::thread
