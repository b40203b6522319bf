#include "agent/agent_state.h"

namespace halvex::agent {

AgentConfig snapshot_agent_config(Agent& agent) {
  std::lock_guard g(agent.config_mutex);
  return agent.config;
}

void store_agent_config(Agent& agent, AgentConfig config) {
  std::lock_guard g(agent.config_mutex);
  agent.config = std::move(config);
}

std::optional<std::string> reply_session(Agent& agent) {
  std::lock_guard g(agent.reply_session_mutex);
  return agent.reply_session;
}

void set_reply_session(Agent& agent, std::optional<std::string> id) {
  std::lock_guard g(agent.reply_session_mutex);
  agent.reply_session = std::move(id);
}

void forget_sessions(Agent& agent) {
  set_reply_session(agent, std::nullopt);
  std::lock_guard g(agent.director_session_mutex);
  agent.director_session.reset();
}

void emit_agent_state(const EmitFn& emit, std::string_view state, std::optional<std::string> detail) {
  if (!emit) return;
  nlohmann::ordered_json payload;
  payload["state"] = state;
  payload["detail"] = detail ? nlohmann::ordered_json(*detail) : nlohmann::ordered_json(nullptr);
  emit(std::string(kStateEvent), std::move(payload));
}

}  // namespace halvex::agent
