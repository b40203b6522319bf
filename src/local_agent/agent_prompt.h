#pragma once
// What the agent is told: its system prompt, the opening of its message list and the nudges the
// loop adds (internal to this module).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "local_agent/tools.h"

namespace halvex::local_agent {

inline constexpr const char* kKeepWorkingLine = "I will keep working on the task until it is complete or blocked.";
extern const char* const kOutputLimitNudge;
extern const char* const kRepeatedActionNudge;

// "\n\nThe project root holds:\n" and up to 40 folders then 40 files of the project's top level,
// bulky and generated folders left out; empty when nothing is left or the folder cannot be read.
std::string project_root_listing(const std::string& folder);

std::string build_system_prompt(const std::string& folder, AgentMode mode);

// System prompt, the keep-working line, the earlier conversation (blank texts skipped) and the
// task. Returns the list and the index of the task message.
std::pair<std::vector<nlohmann::json>, size_t> opening_messages(
    const std::string& system_prompt, const std::vector<std::pair<std::string, std::string>>& history,
    const std::string& prompt);

}  // namespace halvex::local_agent
