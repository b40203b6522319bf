#pragma once
// The voice agent's settings as the page sends them. Held in memory only: the page keeps the
// user's settings and pushes them again after every change.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"

namespace halvex::agent {

inline constexpr const char* kDefaultAgentGuidance =
    "You are Halvex, a friendly, concise voice assistant. Replies are spoken aloud, so keep them short and "
    "conversational — a sentence or two, no markdown, no lists, no code blocks unless explicitly asked. Get to "
    "the point.";

struct AgentConfig {
  bool enabled = false;
  std::string guidance = kDefaultAgentGuidance;
  std::string model = "haiku";
  bool speak_replies = true;
  std::string voice = "af_heart";
  float speed = 1.0f;
  std::string listen_mode = "toggle";
  float vad_sensitivity = 0.6f;
  std::string stt_provider = "local";
  std::string groq_api_key;  // a credential: never logged, never written to disk
};

// Reads the record from an object (unknown keys ignored; `enabled`, `guidance` and `model`
// required) or from an array of the values in key order. Errors are the reader's own texts:
// "missing field `model`", "invalid type: ...".
Result<AgentConfig> read_agent_config(const nlohmann::json& value);

// The ten keys in their fixed order; floats in their shortest single-precision form, null when
// not finite.
nlohmann::ordered_json to_json(const AgentConfig& config);

// The capture's mode number: exactly "push_to_talk" is 0, exactly "continuous" is 2, anything
// else (toggle included) is 1.
int listen_mode_number(std::string_view listen_mode);

}  // namespace halvex::agent
