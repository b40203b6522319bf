#pragma once
// The optional exit code of a finished child, as records that report one write it: under the key
// "code", a signed 32-bit number, or null when no code is known (the terminal exit event, the
// check runner's result).
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace halvex {

// Appends the field to compact JSON object text being written ("{" or "{...fields"), with the
// separating "," when a field is already there.
void serialize_exit_code_field(std::string& object_text, std::optional<int32_t> code);

// Sets the field on an object value.
void serialize_exit_code_field(nlohmann::json& object, std::optional<int32_t> code);

}  // namespace halvex
