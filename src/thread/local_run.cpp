/*
 * Runs one turn of the built-in agent on a detached thread. run_in_queue checks the folder and
 * address and waits for the machine, then run_holding_machine checks the model and runs the agent
 * loop. Each stage answers with a LocalRunOutcome, so early failures, cancellation and success all
 * end in run_local_agent, which sends the done event. Status and agent lines go out as line events
 * on the way.
 */
#include "thread/local_run.h"

#include <filesystem>
#include <thread>

#include "local_agent/agent_loop.h"
#include "local_inference/model_catalog.h"
#include "local_inference/model_queue.h"
#include "local_inference/one_shot.h"
#include "local_inference/server_address.h"

namespace halvex::thread {

namespace li = halvex::local_inference;
namespace la = halvex::local_agent;

namespace {

// Invalid UTF-8 in a string is replaced, because dump would otherwise throw. The indent of -1
// keeps the object on one line.
void emit_line(const RunHost& host, const std::string& run_id, const nlohmann::ordered_json& line) {
  emit_thread_event(host, line_event(run_id, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

// A model the catalog does not list gives no value, and compute_budgets receives that absence as
// it is.
std::optional<uint64_t> context_of(const li::ModelCatalog& catalog, const std::string& model) {
  for (const auto& entry : catalog.entries)
    if (entry.id == model) return entry.context;
  return std::nullopt;
}

// Everything between holding the machine and handing it back.
la::LocalRunOutcome run_holding_machine(const RunHost& host, const std::atomic<bool>& cancel,
                                        const LocalRunInputs& in) {
  // Values are matched by position, so their order must follow AgentRunInputs.
  la::AgentRunInputs agent{in.cwd,      in.prompt,        in.model,
                           in.endpoint, in.token,         {},
                           in.history,  in.check_command, la::agent_mode(in.permission)};
  if (in.model_options) agent.options = *in.model_options;
  // One fetch serves both the availability check and the context lookup further down.
  auto catalog = li::fetch_model_catalog(in.endpoint, in.token);
  if (!catalog) return la::LocalRunOutcome::failed(catalog.error());
  auto model = li::check_model_available(*catalog, in.model);
  if (!model) return la::LocalRunOutcome::failed(model.error());
  // The name returned by the check replaces the requested one; the budgets, the status line and
  // the loop all use it from here on.
  agent.model = *model;

  // Needs the options and the final model name, so it must come after both are set.
  auto budgets = la::compute_budgets(context_of(*catalog, agent.model), agent.options.max_tokens, agent.model);
  auto loading = la::status_line(kLoadingStatus);
  loading["model"] = agent.model;
  emit_line(host, in.run_id, loading);
  return la::run_agent_loop(agent, budgets, cancel,
                            [&](const nlohmann::ordered_json& line) { emit_line(host, in.run_id, line); });
}

la::LocalRunOutcome run_in_queue(const RunHost& host, const std::atomic<bool>& cancel, const LocalRunInputs& in) {
  std::error_code ec;
  // The error_code overload answers false where the other would throw; an exception leaving a
  // detached thread would end the whole process.
  if (!std::filesystem::is_directory(in.cwd, ec)) return la::LocalRunOutcome::failed(kFolderGone);
  // The queue is joined under the normalized address, so spellings that normalize alike wait in
  // the same line.
  auto base = li::normalize_server_address(in.endpoint);
  if (!base) return la::LocalRunOutcome::failed(base.error());

  auto& queue = li::ModelQueue::shared();
  auto ticket = queue.join(*base);
  if (!ticket) return la::LocalRunOutcome::failed(ticket.error());
  // Holds the place until this function returns, whether the wait fails, is cancelled or the agent
  // loop finishes.
  li::QueuePlace place(queue, *ticket);
  auto turn = queue.wait_for_turn(
      *ticket, *base, cancel, [&](const std::string& status) { emit_line(host, in.run_id, la::status_line(status)); });
  if (!turn) {
    // A cancelled wait also arrives as an error, so the flag decides which of the two outcomes is
    // reported.
    if (cancel.load()) return la::LocalRunOutcome::cancelled();
    return la::LocalRunOutcome::failed(turn.error());
  }
  return run_holding_machine(host, cancel, in);
}

}  // namespace

// Absent text members become "" and an absent history becomes an empty list. Model options stay
// optional, so run_holding_machine can leave the defaults in place when none were given.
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

void run_local_agent(const RunHost& host, const ThreadRunEntry& entry, const LocalRunInputs& inputs) {
  // The queue place is left inside run_in_queue, so the machine is free before the done event.
  auto outcome = run_in_queue(host, entry.cancel, inputs);
  unregister_run(host, inputs.run_id, &entry);
  using Kind = la::LocalRunOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Completed: emit_thread_done(host, inputs.run_id, true, false, std::nullopt); break;
    case Kind::Cancelled: emit_thread_done(host, inputs.run_id, false, true, std::nullopt); break;
    case Kind::Failed: emit_thread_done(host, inputs.run_id, false, false, outcome.error); break;
  }
}

void start_local_run(const RunHost& host, std::shared_ptr<ThreadRunEntry> entry, LocalRunInputs inputs) {
  std::thread([host, entry = std::move(entry), inputs = std::move(inputs)] {
    run_local_agent(host, *entry, inputs);
  }).detach();
}

}  // namespace halvex::thread
