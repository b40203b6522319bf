#pragma once
// The voice agent's own state: its configuration as the front end sends it (kept in memory
// only), the reply and director sessions, and the flags that stop or report its work.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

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
  double speed = 1.0;
  std::string listen_mode = "toggle";
  double vad_sensitivity = 0.6;
  std::string stt_provider = "local";
  std::string groq_api_key;  // a credential: never logged
};

struct Agent {
  std::atomic<bool> cancel{false};
  std::mutex mutex;  // guards everything below
  AgentConfig config;
  std::optional<std::string> reply_session;
  std::optional<std::string> director_session;
  bool replying = false;
  bool directing = false;
};

}  // namespace halvex::agent
