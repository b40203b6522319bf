#pragma once
// One headless `claude` run as the voice agent makes it: the CLI's one headless run, with the
// agent's cancel flag, and its stream-JSON output read into the reply text and the session id.
// Chat replies and director turns both go through it.
#include <functional>
#include <optional>
#include <string>

#include "agent/chat/reply.h"

namespace halvex::agent {

struct RunResult {
  // The assistant text pieces joined, or the result line's text when it has one.
  std::string reply;
  std::string error_output;
  std::optional<std::string> session;
  // A lookup or launch failure, or output past what is read: nested too deeply, or a reply too
  // long.
  std::optional<std::string> error;
};

// Runs the CLI once with `reply_claude_args`, streaming its text pieces to `on_piece`. Returns
// after the output ended and the child was reaped.
RunResult run_claude(const ReplyHost& host, const std::string& prompt, const std::optional<std::string>& session,
                     const AgentConfig& config, const std::function<void(const std::string&)>& on_piece);

}  // namespace halvex::agent
