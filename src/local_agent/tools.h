#pragma once
// The built-in coding agent's reach into the machine: the tool list sent to the model and the
// executor that runs one call. Every path goes through the project path rule, git through the
// hardened runner and commands through the check runner; nothing here is a sandbox, it keeps an
// honest model from doing harm by accident.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace halvex::local_agent {

// What a run may do: from its permission "plan" (Planning) and "full" (Full); anything else,
// "acceptEdits" included, is Restricted.
enum class AgentMode { Planning, Restricted, Full };

// Seconds a Shell command may run before its process group is killed.
inline constexpr uint64_t kShellTimeLimitSecs = 300;

// Where and how one run's tools work.
struct ToolScope {
  std::string folder;  // the run's project folder, as received
  AgentMode mode = AgentMode::Restricted;
  std::string check_command;  // the project's check command; Restricted runs it verbatim
  uint64_t shell_time_limit_secs = kShellTimeLimitSecs;
  // The run's Stop: a Shell command in flight is killed with everything it started.
  const std::atomic<bool>* cancel = nullptr;
};

// One call's answer: the text the model reads, and whether it reports a failure.
struct ToolOutcome {
  std::string text;
  bool is_error = false;
  bool operator==(const ToolOutcome&) const = default;
};

// The tools offered to the model: the first six in Planning, all ten otherwise.
nlohmann::ordered_json build_tool_schemas(AgentMode mode);

// Runs the tool `name` (matched exactly) with the model's arguments. Never throws; every failure
// is an error outcome the model can read and act on.
ToolOutcome execute_tool(const ToolScope& scope, std::string_view name, const nlohmann::json& arguments);

}  // namespace halvex::local_agent
