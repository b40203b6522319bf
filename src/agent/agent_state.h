#pragma once
// The voice agent's own state: its settings (kept in memory only), the chat and director
// conversations' session ids, and the flags that stop or report its work.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_config.h"
#include "framework/core/event_sink.h"

namespace halvex::agent {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct Agent {
  // Stops replies, director turns and speech; handed to the threads that watch it.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::mutex config_mutex;
  AgentConfig config;
  std::mutex reply_session_mutex;
  std::optional<std::string> reply_session;
  std::mutex director_session_mutex;
  std::optional<std::string> director_session;
  // While set, final transcripts go to the page's director instead of a chat reply.
  std::atomic<bool> director_route{false};
  // A chat reply is running; replies run one at a time.
  std::atomic<bool> reply_busy{false};
};

// A copy taken under the lock; the lock is released at once.
AgentConfig snapshot_agent_config(Agent& agent);
void store_agent_config(Agent& agent, AgentConfig config);
std::optional<std::string> reply_session(Agent& agent);
void set_reply_session(Agent& agent, std::optional<std::string> id);
// Forgets both conversations: the next reply and the next director turn start new ones.
void forget_sessions(Agent& agent);

inline constexpr std::string_view kStateEvent = "agent://state";
// An error the voice agent reports as one sentence (a reply, a transcription), beside the state.
inline constexpr std::string_view kErrorEvent = "agent://error";
// The one way the voice agent reports what it does: "agent://state" {state, detail}, where
// state is "idle", "listening", "thinking", "speaking" or "error" (detail: the error text).
void emit_agent_state(const EmitFn& emit, std::string_view state, std::optional<std::string> detail = std::nullopt);

}  // namespace halvex::agent
