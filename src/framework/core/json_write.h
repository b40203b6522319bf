#pragma once
// Compact JSON text of a value, with strings written by the fast escaper of text.h. Event
// payloads (terminal output above all) are mostly long strings; this is where their cost lies.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace halvex {

// Object keys are written in the value's own order.
void append_json(std::string& out, const nlohmann::ordered_json& value);
std::string to_json_text(const nlohmann::ordered_json& value);

// An exit code as it is written wherever one is reported (a terminal's exit, a check run): the
// number, or null when the process ended without one.
inline nlohmann::ordered_json exit_code_json(std::optional<int32_t> code) {
  return code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json(nullptr);
}

}  // namespace halvex
