// The thread-run commands that exist before the runner itself: cancelling and listing runs.
#include "lib/command_args.h"
#include "lib/commands/commands.h"
#include "thread/thread_runs.h"

namespace halvex::commands {

void thread_cancel(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto runs = args.state<ThreadRuns>("runs");
  if (!runs) return request.responder->reject(runs.error());
  auto run_id = args.required<std::string>("runId");
  if (!run_id) return request.responder->reject(run_id.error());
  request.responder->resolve((*runs)->cancel(*run_id));
}

void thread_active(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto runs = args.state<ThreadRuns>("runs");
  if (!runs) return request.responder->reject(runs.error());
  request.responder->resolve((*runs)->active());
}

}  // namespace halvex::commands
