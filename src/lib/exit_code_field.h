#pragma once
// The one writer of an optional exit code in compact JSON: the terminal exit payload and the
// check runner's result both carry it under "code", as a number or as null when there is none.
#include <cstdint>
#include <optional>
#include <string>

namespace halvex {

// Appends `"code":<n>` (or `"code":null`) to a JSON object being written; a "," goes first unless
// this is the object's first field.
inline void serialize_exit_code_field(std::string& out, bool first_field, std::optional<int32_t> code) {
  if (!first_field) out += ',';
  out += "\"code\":";
  if (code) out += std::to_string(*code);
  else out += "null";
}

}  // namespace halvex
