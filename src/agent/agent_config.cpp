#include "agent/agent_config.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "framework/core/json_read.h"

namespace halvex::agent {
namespace {

using nlohmann::json;

Result<float> read_f32(const json& v) {
  if (!v.is_number()) return fail(detail::invalid_type(v, "f32"));
  return static_cast<float>(v.get<double>());
}

// The float as the shortest decimal that reads back as the same single-precision value, so 0.6
// reaches the page as 0.6 and not 0.6000000238418579.
json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  *end = '\0';
  return std::strtod(text, nullptr);
}

// One member of the record: its key, whether it is required, and how it is read into the record.
struct Field {
  const char* key;
  bool required;
  std::function<Result<void>(const json&, AgentConfig&)> read;
};

template <class T, class M>
Field field(const char* key, bool required, M AgentConfig::*member) {
  return {key, required, [member](const json& v, AgentConfig& out) -> Result<void> {
            if constexpr (std::is_same_v<T, float>) {
              auto value = read_f32(v);
              if (!value) return fail(value.error());
              out.*member = *value;
            } else {
              auto value = json_read<T>(v);
              if (!value) return fail(value.error());
              out.*member = std::move(*value);
            }
            return {};
          }};
}

const std::array<Field, 10>& fields() {
  static const std::array<Field, 10> table = {
      field<bool>("enabled", true, &AgentConfig::enabled),
      field<std::string>("guidance", true, &AgentConfig::guidance),
      field<std::string>("model", true, &AgentConfig::model),
      field<bool>("speakReplies", false, &AgentConfig::speak_replies),
      field<std::string>("voice", false, &AgentConfig::voice),
      field<float>("speed", false, &AgentConfig::speed),
      field<std::string>("listenMode", false, &AgentConfig::listen_mode),
      field<float>("vadSensitivity", false, &AgentConfig::vad_sensitivity),
      field<std::string>("sttProvider", false, &AgentConfig::stt_provider),
      field<std::string>("groqApiKey", false, &AgentConfig::groq_api_key),
  };
  return table;
}

}  // namespace

Result<AgentConfig> read_agent_config(const json& value) {
  AgentConfig config;
  if (value.is_array()) {
    size_t given = value.size();
    for (size_t i = 0; i < fields().size(); ++i) {
      const Field& f = fields()[i];
      if (i >= given) {
        if (f.required)
          return fail("invalid length " + std::to_string(given) + ", expected struct AgentConfig with 10 elements");
        continue;
      }
      if (auto read = f.read(value[i], config); !read) return fail(read.error());
    }
    if (given > fields().size())
      return fail("invalid length " + std::to_string(given) + ", expected fewer elements in array");
    return config;
  }
  if (!value.is_object()) return fail(detail::invalid_type(value, "struct AgentConfig"));
  for (const Field& f : fields()) {
    auto it = value.find(f.key);
    if (it == value.end()) continue;
    if (auto read = f.read(*it, config); !read) return fail(read.error());
  }
  for (const Field& f : fields())
    if (f.required && !value.contains(f.key)) return fail(std::string("missing field `") + f.key + "`");
  return config;
}

nlohmann::ordered_json to_json(const AgentConfig& c) {
  nlohmann::ordered_json out;
  out["enabled"] = c.enabled;
  out["guidance"] = c.guidance;
  out["model"] = c.model;
  out["speakReplies"] = c.speak_replies;
  out["voice"] = c.voice;
  out["speed"] = float_json(c.speed);
  out["listenMode"] = c.listen_mode;
  out["vadSensitivity"] = float_json(c.vad_sensitivity);
  out["sttProvider"] = c.stt_provider;
  out["groqApiKey"] = c.groq_api_key;
  return out;
}

int listen_mode_number(std::string_view listen_mode) {
  if (listen_mode == "push_to_talk") return 0;
  if (listen_mode == "continuous") return 2;
  return 1;
}

}  // namespace halvex::agent
