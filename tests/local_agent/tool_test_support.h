/*
 * Lets a test run one tool in a folder with a single call and spell out the exact outcome it
 * expects. Full access and an empty check command are the defaults, and a failed comparison prints
 * both the error flag and the text.
 */
#pragma once
// Runs the agent's tools against a real temporary project.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "local_agent/tools.h"
#include "project/temp_tree.h"

namespace halvex::local_agent::testing {

using nlohmann::json;
using project::testing::TempTree;

inline ToolOutcome run_tool(const std::string& folder, const std::string& name, const json& args,
                            AgentMode mode = AgentMode::Full, const std::string& check_command = "") {
  // The time limit is left at the default of ToolScope.
  return execute_tool(ToolScope{folder, mode, check_command}, name, args);
}

inline ToolOutcome answer(std::string text) { return {std::move(text), false}; }
inline ToolOutcome failure(std::string text) { return {std::move(text), true}; }

}  // namespace halvex::local_agent::testing

namespace halvex::local_agent {
// Has to stand in the namespace of ToolOutcome, not in testing, because gtest finds it by
// argument-dependent lookup.
inline void PrintTo(const ToolOutcome& o, std::ostream* os) {
  *os << (o.is_error ? "error " : "ok ") << ::testing::PrintToString(o.text);
}
}  // namespace halvex::local_agent
