/*
 * Reads the optional model settings from JSON and writes them into a request body.
 * read_model_options() checks shape and types only, accepting an object or a four-element array;
 * ranges and whether the model supports a setting are checked later, in apply_model_options(). An
 * option left unset adds nothing to the body.
 */
#include "local_inference/model_options.h"

#include <cmath>

namespace halvex::local_inference {
namespace {

constexpr const char* kFieldList = "`temperature`, `maxTokens`, `reasoningEffort`, `thinking`";
constexpr const char* kEffortModel = "gpt-oss-20b";

bool takes_thinking_switch(const std::string& model) { return model == "qwen3.8-27b" || model == "glm-4.7-flash"; }

// Null counts as not given and leaves the option unset, which lets the array form skip a position.
template <class T>
Result<void> read_member(const json& value, std::optional<T>& into) {
  if (value.is_null()) return {};
  auto read = json_read<T>(value);
  if (!read) return fail(read.error());
  into = std::move(*read);
  return {};
}

// `index` is a position in read_model_options()'s kKeys, so the two orders must change together.
// Callers pass 0 to 3; the default case is 3.
Result<void> read_field(ModelOptions& options, size_t index, const json& value) {
  switch (index) {
    case 0: return read_member(value, options.temperature);
    case 1: return read_member(value, options.max_tokens);
    case 2: return read_member(value, options.reasoning_effort);
    default: return read_member(value, options.thinking);
  }
}

}  // namespace

// Options are checked and written one after another, so a failure can leave the body partly
// changed: with temperature 0.5 and a maximum of 1 token, the temperature is already in place when
// the second check fails. Use the body only on success.
Result<void> apply_model_options(json& body, const std::string& model, const ModelOptions& options) {
  if (options.temperature) {
    double t = *options.temperature;
    // The finite test is needed for NaN, which compares false with both bounds and would otherwise
    // pass.
    if (!std::isfinite(t) || t < 0.0 || t > 2.0) return fail("Temperature must be between 0 and 2.");
    body["temperature"] = t;
  }
  if (options.max_tokens) {
    uint64_t n = *options.max_tokens;
    if (n < kMinOutputTokens || n > kMaxOutputTokens)
      return fail("Maximum output must be between 128 and 16,384 tokens.");
    body["max_tokens"] = n;
  }
  if (options.reasoning_effort) {
    const std::string& effort = *options.reasoning_effort;
    bool known = effort == "low" || effort == "medium" || effort == "high";
    if (model != kEffortModel || !known) return fail("This model does not support that reasoning effort setting.");
    body["reasoning_effort"] = effort;
  }
  if (options.thinking) {
    if (!takes_thinking_switch(model)) return fail("This model does not support the thinking switch.");
    // Assigns a new object, so any template arguments already in the body are replaced, not
    // merged.
    body["chat_template_kwargs"] = json{{"enable_thinking", *options.thinking}};
  }
  return {};
}

Result<ModelOptions> read_model_options(const json& value) {
  static constexpr const char* kKeys[] = {"temperature", "maxTokens", "reasoningEffort", "thinking"};
  ModelOptions options;
  // The array form goes by position and needs all four places: [0.7, null, null, true] sets the
  // temperature and the thinking switch and leaves the others unset.
  if (value.is_array()) {
    if (value.size() < 4)
      return fail("invalid length " + std::to_string(value.size()) + ", expected struct ModelOptions with 4 elements");
    if (value.size() > 4)
      return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    for (size_t i = 0; i < 4; ++i)
      if (auto r = read_field(options, i, value[i]); !r) return fail(r.error());
    return options;
  }
  if (!value.is_object()) return fail("invalid type: " + describe_json_value(value) + ", expected struct ModelOptions");
  for (const auto& [key, member] : value.items()) {
    // "maxTokens" stops at 1, which read_field() stores as max_tokens. Reaching 4 means no key
    // matched, and the whole object is refused rather than the member ignored.
    size_t index = 0;
    while (index < 4 && key != kKeys[index]) ++index;
    if (index == 4) return fail("unknown field `" + key + "`, expected one of " + kFieldList);
    if (auto r = read_field(options, index, member); !r) return fail(r.error());
  }
  return options;
}

}  // namespace halvex::local_inference
