#include "local_agent/agent_loop.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "framework/core/text.h"
#include "local_agent/agent_prompt.h"
#include "local_agent/compaction.h"
#include "local_agent/repeat_window.h"
#include "local_agent/tool_text.h"
#include "local_inference/chat_stream.h"
#include "local_inference/chat_turn.h"

namespace halvex::local_agent {

using nlohmann::json;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kDefaultContext = 32768;
constexpr uint64_t kReserveOverOutput = 2048;
constexpr uint64_t kDefaultReserve = 10240;
constexpr uint64_t kMinTokenBudget = 1024;
constexpr uint64_t kMaxMessageBudget = 90000;
constexpr size_t kToolResultChars = 6000;
// Reply text goes out in lines of at least this many bytes, or when this much time has passed.
constexpr size_t kTextLineBytes = 48;
constexpr auto kTextLineInterval = std::chrono::milliseconds(120);

constexpr const char* kThinkingStatus = "Thinking";
constexpr const char* kOutputLimitStatus = "Output limit reached \u2014 retrying with a smaller response";
constexpr const char* kTaskFailedMisuse =
    "Call TaskFailed alone with a specific reason and recovery_attempted. Otherwise keep working.";

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::string next_run_prefix() {
  static std::atomic<uint64_t> counter{0};
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return "local_" + std::to_string(ns.count()) + "_" + std::to_string(counter.fetch_add(1));
}

ordered_json text_line(const std::string& text) {
  ordered_json piece = {{"type", "text"}, {"text", text}};
  return {{"type", "assistant"}, {"delta", true}, {"message", {{"content", ordered_json::array({piece})}}}};
}

ordered_json tool_use_line(const std::string& id, const std::string& name, const json& input) {
  ordered_json use = {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", ordered_json(input)}};
  return {{"type", "assistant"}, {"message", {{"content", ordered_json::array({use})}}}};
}

ordered_json tool_result_line(const std::string& id, const std::string& text, bool is_error) {
  ordered_json result = {{"type", "tool_result"}, {"tool_use_id", id}, {"content", text}, {"is_error", is_error}};
  return {{"type", "user"}, {"message", {{"content", ordered_json::array({result})}}}};
}

// The failure text of a TaskFailed call that stands alone with both fields filled in.
std::optional<std::string> accepted_task_failure(const local_inference::ChatTurn& turn, const json& arguments) {
  if (turn.tool_calls.size() != 1) return std::nullopt;
  std::string reason(trim_white_space(string_arg(arguments, "reason")));
  std::string recovery(trim_white_space(string_arg(arguments, "recovery_attempted")));
  if (reason.empty() || recovery.empty()) return std::nullopt;
  return "Task blocked: " + reason + "\nRecovery attempted: " + recovery;
}

// One run of the loop: its list, counters and the line sink.
class AgentLoop {
 public:
  AgentLoop(const AgentRunInputs& in, const AgentBudgets& budgets, const std::atomic<bool>& cancel,
            const EmitLine& emit)
      : in_(in), budgets_(budgets), cancel_(cancel), emit_(emit), prefix_(next_run_prefix()) {
    tools_ = build_tool_schemas(in.mode);
    auto [messages, task_index] = opening_messages(build_system_prompt(in.folder, in.mode), in.history, in.prompt);
    conversation_.messages = std::move(messages);
    conversation_.task_index = task_index;
  }

  LocalRunOutcome run() {
    for (;;) {
      if (cancel_.load()) return LocalRunOutcome::cancelled();
      auto compaction = compact_if_needed(
          conversation_, forced_, budgets_.message_budget,
          [this](const std::vector<json>& messages) { return send_checkpoint(messages); }, cancel_,
          [this](std::string_view status) { emit_(status_line(status)); });
      if (compaction.cancelled) return LocalRunOutcome::cancelled();

      auto turn = send_turn();
      if (!turn) {
        if (turn.error() == local_inference::kCancelled || cancel_.load()) return LocalRunOutcome::cancelled();
        return LocalRunOutcome::failed(turn.error());
      }
      if (cancel_.load()) return LocalRunOutcome::cancelled();

      peak_prompt_ = std::max({peak_prompt_, compaction.peak_prompt_tokens, turn->prompt_tokens});
      completion_ = saturating_add(completion_, saturating_add(compaction.completion_tokens, turn->completion_tokens));
      forced_ = turn->prompt_tokens > 9 * budgets_.token_budget / 10;

      if (turn->truncated) {
        emit_(status_line(kOutputLimitStatus));
        auto& messages = conversation_.messages;
        const json& last = messages.back();
        if (!(last["role"] == "user" && last["content"] == kOutputLimitNudge))
          messages.push_back({{"role", "user"}, {"content", kOutputLimitNudge}});
        if (cancel_.load()) return LocalRunOutcome::cancelled();
        continue;
      }
      if (turn->tool_calls.empty()) {
        if (trim_white_space(turn->content).empty()) return LocalRunOutcome::failed(kEmptyReply);
        emit_end(false, turn->content);
        return LocalRunOutcome::completed();
      }
      if (auto outcome = run_batch(*turn)) return *outcome;
      if (cancel_.load()) return LocalRunOutcome::cancelled();
    }
  }

 private:
  Result<local_inference::ChatTurn> send_checkpoint(const std::vector<json>& messages) {
    local_inference::ChatTurnRequest request{in_.endpoint, in_.model,    in_.token, budgets_.checkpoint_options,
                                             messages,     json::array()};
    auto ignore = [](const std::string&) {};
    return local_inference::stream_chat_turn(request, cancel_, ignore, ignore);
  }

  Result<local_inference::ChatTurn> send_turn() {
    local_inference::ChatTurnRequest request{in_.endpoint,           in_.model, in_.token, in_.options,
                                             conversation_.messages, tools_};
    pending_text_.clear();
    last_text_line_ = Clock::now();
    auto turn = local_inference::stream_chat_turn(
        request, cancel_,
        [this](const std::string& fragment) {
          pending_text_ += fragment;
          stream_assistant_text(false);
        },
        [this](const std::string& status) { emit_(status_line(status)); });
    stream_assistant_text(true);
    return turn;
  }

  void stream_assistant_text(bool force) {
    if (pending_text_.empty()) return;
    auto now = Clock::now();
    if (!force && pending_text_.size() < kTextLineBytes && now - last_text_line_ < kTextLineInterval) return;
    emit_(text_line(pending_text_));
    pending_text_.clear();
    last_text_line_ = now;
  }

  // Carries out one reply's tool calls; an outcome when the run ends with them.
  std::optional<LocalRunOutcome> run_batch(local_inference::ChatTurn& turn) {
    ++batch_;
    json calls = json::array();
    for (size_t i = 0; i < turn.tool_calls.size(); ++i) {
      auto& call = turn.tool_calls[i];
      call.id = prefix_ + "_" + std::to_string(batch_) + "_" + std::to_string(i);
      calls.push_back({{"id", call.id},
                       {"type", "function"},
                       {"function", {{"name", call.name}, {"arguments", compact_json(call.arguments)}}}});
    }
    conversation_.messages.push_back({{"role", "assistant"},
                                      {"content", turn.content},
                                      {"reasoning_content", turn.reasoning},
                                      {"tool_calls", std::move(calls)}});

    ToolScope scope{in_.folder, in_.mode, in_.check_command};
    scope.cancel = &cancel_;
    BatchSignature signature;
    std::optional<std::string> task_failure;
    for (const auto& call : turn.tool_calls) {
      if (cancel_.load()) return LocalRunOutcome::cancelled();
      emit_(tool_use_line(call.id, call.name, call.arguments));
      ToolOutcome outcome;
      if (call.name == "TaskFailed") {
        if (auto failure = accepted_task_failure(turn, call.arguments)) {
          outcome = ok(trim_tool_output(*failure, kToolResultChars));
          task_failure = *failure;
        } else {
          outcome = error(kTaskFailedMisuse);
        }
      } else {
        outcome = execute_tool(scope, call.name, call.arguments);
        if (!outcome.is_error) outcome.text = trim_tool_output(outcome.text, kToolResultChars);
      }
      signature.add_call(call.name, compact_json(call.arguments), outcome.text, outcome.is_error);
      emit_(tool_result_line(call.id, outcome.text, outcome.is_error));
      conversation_.messages.push_back({{"role", "tool"}, {"tool_call_id", call.id}, {"content", outcome.text}});
    }
    if (task_failure) {
      emit_end(true, *task_failure);
      return LocalRunOutcome::failed(*task_failure);
    }
    if (repeats_.record(signature.finish()))
      conversation_.messages.push_back({{"role", "user"}, {"content", kRepeatedActionNudge}});
    return std::nullopt;
  }

  void emit_end(bool is_error, const std::string& result) {
    emit_({{"type", "result"},
           {"is_error", is_error},
           {"result", result},
           {"total_cost_usd", 0},
           {"usage", {{"input_tokens", peak_prompt_}, {"output_tokens", completion_}}}});
  }

  const AgentRunInputs& in_;
  const AgentBudgets& budgets_;
  const std::atomic<bool>& cancel_;
  const EmitLine& emit_;
  const std::string prefix_;
  ordered_json tools_;
  Conversation conversation_;
  std::string pending_text_;
  Clock::time_point last_text_line_;
  uint64_t batch_ = 0;
  RepeatWindow repeats_;
  bool forced_ = false;
  uint64_t peak_prompt_ = 0;
  uint64_t completion_ = 0;
};

}  // namespace

AgentMode agent_mode(std::string_view permission) {
  if (permission == "plan") return AgentMode::Planning;
  if (permission == "full") return AgentMode::Full;
  return AgentMode::Restricted;
}

AgentBudgets compute_budgets(std::optional<uint64_t> context, std::optional<uint64_t> max_tokens,
                             const std::string& model) {
  uint64_t window = context.value_or(kDefaultContext);
  uint64_t reserve = max_tokens ? saturating_add(*max_tokens, kReserveOverOutput) : kDefaultReserve;
  uint64_t tokens = window > reserve ? window - reserve : 0;
  if (tokens < kMinTokenBudget + 1) tokens = kMinTokenBudget;
  AgentBudgets budgets{tokens, std::min(saturating_add(tokens, saturating_add(tokens, tokens)), kMaxMessageBudget), {}};
  budgets.checkpoint_options.temperature = 0.2;
  budgets.checkpoint_options.max_tokens = 4096;
  // Summaries need little deliberation; these models otherwise spend their output on it.
  if (model == "gpt-oss-20b") budgets.checkpoint_options.reasoning_effort = "low";
  if (model == "qwen3.8-27b" || model == "glm-4.7-flash") budgets.checkpoint_options.thinking = false;
  return budgets;
}

ordered_json status_line(std::string_view text) { return {{"type", "local_status"}, {"status", text}}; }

LocalRunOutcome run_agent_loop(const AgentRunInputs& inputs, const AgentBudgets& budgets,
                               const std::atomic<bool>& cancel, const EmitLine& emit) {
  return AgentLoop(inputs, budgets, cancel, emit).run();
}

}  // namespace halvex::local_agent
