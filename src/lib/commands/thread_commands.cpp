// The thread-run commands: starting a headless coding-agent run, cancelling and listing runs; and
// pointing the model proxy at its upstream.
#include "cli/environment.h"
#include "lib/commands/commands.h"
#include "model_proxy/serve.h"
#include "thread/thread_run.h"

namespace halvex::commands {

// Answers once the run has started; its lines and its end arrive as "thread://event" events.
Result<void> thread_run(const AppContext& app, std::shared_ptr<thread::ThreadRuns> runs, thread::ThreadRunArgs args) {
  thread::RunHost host{std::move(runs), [app](std::string payload) {
                         (void)app.emit_json_text(std::string(thread::kThreadEventName), std::move(payload));
                       }};
  return thread::start_thread_run(host, args, cli::Environment::current());
}

bool thread_cancel(std::shared_ptr<thread::ThreadRuns> runs, const std::string& run_id) { return runs->cancel(run_id); }

std::vector<std::string> thread_active(std::shared_ptr<thread::ThreadRuns> runs) { return runs->active(); }

// Stores the address the model proxy forwards to; nothing is stored when the proxy never started.
void model_proxy_set_upstream(const std::string& upstream) {
  if (auto slot = model_proxy::model_proxy_upstream()) *slot->lock() = upstream;
}

}  // namespace halvex::commands
