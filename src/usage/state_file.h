#pragma once
// The content of usage-state.json: the byte offset counted so far in every log, and the running
// totals per "{day}|{model}" bucket.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "usage/usage.h"

namespace halvex::usage {

struct State {
  std::unordered_map<std::string, uint64_t> cursors;  // log path (lossily decoded) -> offset
  std::unordered_map<std::string, Totals> buckets;
};

// Strict: a repeated key, a value of the wrong type, trailing text or broken JSON make the whole
// file unusable (nullopt). Missing members read as empty / 0; unknown members are ignored.
std::optional<State> parse_state(std::string_view text);

// One compact JSON object: "cursors" first, then "buckets"; totals in the order input, output,
// cache_creation, cache_read.
std::string serialize_state(const State& state);

}  // namespace halvex::usage
