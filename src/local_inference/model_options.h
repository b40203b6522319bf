#pragma once
// Per-model generation options that travel with a request, checked against the model that will
// actually serve it and written into the chat-completion body. A value the model cannot take is
// refused with a sentence, never dropped.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/core/json_read.h"
#include "framework/core/result.h"

namespace halvex::local_inference {

struct ModelOptions {
  std::optional<double> temperature;            // 0..2
  std::optional<uint64_t> max_tokens;           // 128..16384, replaces the caller's default
  std::optional<std::string> reasoning_effort;  // "low", "medium", "high"; effort models only
  std::optional<bool> thinking;                 // thinking models only
};

inline constexpr uint64_t kMinOutputTokens = 128;
inline constexpr uint64_t kMaxOutputTokens = 16384;

// Writes the set members into `body` in the order temperature, maxTokens, reasoningEffort,
// thinking, stopping at the first refusal.
Result<void> apply_model_options(nlohmann::json& body, const std::string& model, const ModelOptions& options);

// The strict reader: an object with only the four camelCase keys (absent or null means unset), or
// a four-element array in that order. Errors read like the command layer's other argument errors.
Result<ModelOptions> read_model_options(const nlohmann::json& value);

}  // namespace halvex::local_inference

namespace halvex {
template <>
struct JsonReader<local_inference::ModelOptions> {
  static Result<local_inference::ModelOptions> read(const json& v) { return local_inference::read_model_options(v); }
};
}  // namespace halvex
