#pragma once
// Compact JSON text of a value, with strings written by the fast escaper of text.h. Event
// payloads (terminal output above all) are mostly long strings; this is where their cost lies.
#include <string>

#include <nlohmann/json.hpp>

namespace halvex {

void append_json(std::string& out, const nlohmann::json& value);
std::string to_json_text(const nlohmann::json& value);

}  // namespace halvex
