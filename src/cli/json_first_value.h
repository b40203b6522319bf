#pragma once
// Finds where the first JSON value of a byte string ends, the way a JSON stream reader reads
// values one after another: JSON white space first, and a bare number or literal counts only
// when white space, a delimiter or the end follows it.
#include <cstddef>
#include <optional>
#include <string_view>

namespace halvex::cli {

// The offset just past the first value, or nullopt when the bytes do not start with one (or nest
// deeper than kMaxJsonDepth anywhere).
std::optional<size_t> first_json_value_end(std::string_view bytes);

}  // namespace halvex::cli
