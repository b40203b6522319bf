#pragma once
// The tools behind `execute_tool` and what they share (internal to this module).
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "local_agent/tools.h"
#include "project/path_rule.h"
#include "project/safe_open.h"

namespace halvex::local_agent {

using nlohmann::json;

ToolOutcome read_tool(const ToolScope& scope, const json& args);
ToolOutcome list_tool(const ToolScope& scope, const json& args);
ToolOutcome search_tool(const ToolScope& scope, const json& args);
ToolOutcome git_status_tool(const ToolScope& scope, const json& args);
ToolOutcome git_diff_tool(const ToolScope& scope, const json& args);
ToolOutcome write_tool(const ToolScope& scope, const json& args);
ToolOutcome edit_tool(const ToolScope& scope, const json& args);
ToolOutcome delete_tool(const ToolScope& scope, const json& args);
ToolOutcome shell_tool(const ToolScope& scope, const json& args);

// Opens a file the path rule answered, for reading, when it is a regular file: a FIFO would block
// the run for good and a device may act on being opened. Fails with the system's reason, or with
// EISDIR for a folder, ELOOP/EXDEV when a link appeared since the check, and kNotRegularFile.
inline constexpr int kNotRegularFile = -1;
std::expected<project::UniqueFd, int> open_project_file(const project::ProjectPath& file);
std::string open_failure_reason(int err);

}  // namespace halvex::local_agent
