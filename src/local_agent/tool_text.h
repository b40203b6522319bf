#pragma once
// Small text helpers shared by the tools (internal to this module).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "local_agent/tools.h"

namespace halvex::local_agent {

// A text of more than `max_chars` characters becomes its first `max_chars` characters followed by
// "\n… trimmed"; a shorter one is unchanged.
std::string trim_tool_output(std::string_view text, size_t max_chars);

// The string value of `key`; a missing key or a non-string value reads as "".
std::string string_arg(const nlohmann::json& arguments, std::string_view key);

// `key` is the JSON value true (not the string "true").
bool true_arg(const nlohmann::json& arguments, std::string_view key);

// A whole number of at least 1, or none when the value is anything else (a string, 0, 2.5, -1).
std::optional<uint64_t> positive_integer(const nlohmann::json& value);

// "`name`" as the model wrote it, for sentences that quote a path or a word.
std::string backticked(std::string_view name);

// ".git" or, ignoring ASCII case, a folder that holds generated or fetched files (node_modules,
// target, dist, build, ...), never the project's own text.
bool bulky_folder_name(std::string_view name);

inline ToolOutcome ok(std::string text) { return {std::move(text), false}; }
inline ToolOutcome error(std::string text) { return {std::move(text), true}; }

}  // namespace halvex::local_agent
