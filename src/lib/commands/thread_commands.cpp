// The thread-run commands: starting a headless coding-agent run, cancelling and listing runs; and
// pointing the model proxy at its upstream.
#include "lib/command_args.h"
#include "lib/commands/commands.h"
#include "model_proxy/serve.h"
#include "thread/thread_run.h"

namespace halvex::commands {

void thread_run(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto runs = args.state<thread::ThreadRuns>("runs");
  if (!runs) return request.responder->reject(runs.error());
  auto raw = args.required<json>("args");
  if (!raw) return request.responder->reject(raw.error());
  auto run_args = thread::read_thread_run_args(*raw);
  if (!run_args)
    return request.responder->reject("invalid args `args` for command `thread_run`: " + run_args.error());
  thread::RunHost host{*runs, [app](std::string payload) {
                         (void)app.emit_json_text(std::string(thread::kThreadEventName), std::move(payload));
                       }};
  auto started = thread::start_thread_run(host, *run_args, cli::Environment::current());
  if (!started) return request.responder->reject(started.error());
  request.responder->resolve(nullptr);
}

void thread_cancel(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto runs = args.state<thread::ThreadRuns>("runs");
  if (!runs) return request.responder->reject(runs.error());
  auto run_id = args.required<std::string>("runId");
  if (!run_id) return request.responder->reject(run_id.error());
  request.responder->resolve((*runs)->cancel(*run_id));
}

void thread_active(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto runs = args.state<thread::ThreadRuns>("runs");
  if (!runs) return request.responder->reject(runs.error());
  request.responder->resolve((*runs)->active());
}

}  // namespace halvex::commands

namespace halvex::commands {

// Stores the address the model proxy forwards to; nothing is stored when the proxy never started.
void model_proxy_set_upstream(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto upstream = args.required<std::string>("upstream");
  if (!upstream) return request.responder->reject(upstream.error());
  if (auto slot = model_proxy_upstream()) *slot->lock() = *upstream;
  request.responder->resolve(nullptr);
}

}  // namespace halvex::commands
