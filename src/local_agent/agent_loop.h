#pragma once
// The built-in coding agent: one streamed turn after another against the AI machine, the tool
// calls of each reply carried out, the conversation kept within budget, and every step reported
// as the stream-JSON lines the `claude` CLI writes, so one transcript view shows both engines.
// The caller holds the machine in the model queue for the whole loop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "local_agent/tools.h"
#include "local_inference/model_options.h"

namespace halvex::local_agent {

// "plan" → Planning, "full" → Full, anything else (case-sensitive) → Restricted.
AgentMode agent_mode(std::string_view permission);

struct AgentRunInputs {
  std::string folder;  // the project folder, as received
  std::string prompt;
  std::string model;  // already resolved against the machine's catalog
  std::string endpoint;
  std::string token;
  local_inference::ModelOptions options;
  std::vector<std::pair<std::string, std::string>> history;  // [role, text]
  std::string check_command;
  AgentMode mode = AgentMode::Restricted;
};

// How much of the model's context a run may fill, and how its checkpoints are asked for.
struct AgentBudgets {
  uint64_t token_budget = 0;    // prompt tokens before compaction is forced
  uint64_t message_budget = 0;  // bytes of message JSON before compaction
  local_inference::ModelOptions checkpoint_options;
};

// From the model's context window (32768 when unknown) and the run's output limit.
AgentBudgets compute_budgets(std::optional<uint64_t> context, std::optional<uint64_t> max_tokens,
                             const std::string& model);

struct LocalRunOutcome {
  enum class Kind { Completed, Cancelled, Failed };
  Kind kind = Kind::Completed;
  std::string error;  // Failed only
  static LocalRunOutcome completed() { return {Kind::Completed, {}}; }
  static LocalRunOutcome cancelled() { return {Kind::Cancelled, {}}; }
  static LocalRunOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
};

// Receives each stream-JSON line of the run, on the loop's thread.
using EmitLine = std::function<void(const nlohmann::ordered_json& line)>;

inline constexpr const char* kEmptyReply = "The model returned an empty response without completing the task.";

// Runs until a final answer, an accepted TaskFailed, an error or cancellation.
LocalRunOutcome run_agent_loop(const AgentRunInputs& inputs, const AgentBudgets& budgets,
                               const std::atomic<bool>& cancel, const EmitLine& emit);

// {"type": "local_status", "status": text}.
nlohmann::ordered_json status_line(std::string_view text);

}  // namespace halvex::local_agent
