// The coding-agent commands that exist before the runners themselves: cancelling and listing
// thread runs, and pointing the model proxy at its upstream.
#include "lib/commands/commands.h"
#include "model_proxy/serve.h"
#include "thread/thread_runs.h"

namespace halvex::commands {

bool thread_cancel(std::shared_ptr<ThreadRuns> runs, const std::string& run_id) { return runs->cancel(run_id); }

std::vector<std::string> thread_active(std::shared_ptr<ThreadRuns> runs) { return runs->active(); }

// Stores the address the model proxy forwards to; nothing is stored when the proxy never started.
void model_proxy_set_upstream(const std::string& upstream) {
  if (auto slot = model_proxy::model_proxy_upstream()) *slot->lock() = upstream;
}

}  // namespace halvex::commands
