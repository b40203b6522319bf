#pragma once
// The voice agent's chat mode: a typed or spoken message becomes one turn of a headless `claude`
// conversation. The reply streams to the page as it is written and, when replies are spoken,
// each finished sentence goes to the speaker while the rest is still being written.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_state.h"
#include "agent/speech/speech.h"
#include "cli/environment.h"

namespace halvex::agent {

inline constexpr std::string_view kReplyDeltaEvent = "agent://reply-delta";
inline constexpr std::string_view kReplyDoneEvent = "agent://reply-done";
inline constexpr std::string_view kCancelledText = "cancelled";
// Of the CLI's error output only this many bytes reach the user.
inline constexpr size_t kFailureTextBytes = 400;

// What a reply needs of the running application.
struct ReplyHost {
  EmitFn emit;
  std::shared_ptr<Agent> agent;
  SpeakFn speak;
  // The working folder of the CLI (the application's config folder); none keeps the
  // application's own.
  std::optional<std::filesystem::path> work_dir;
  // Where the CLI is looked up (HALVEX_CLAUDE_BIN, PATH).
  cli::Environment env;
};

// The CLI's arguments after the program: never "--dangerously-skip-permissions", since the
// message may come from any sound in the room; "--resume" only with a non-empty session id.
std::vector<std::string> reply_claude_args(std::string_view model_alias, const std::optional<std::string>& session);

// The prompt: the message alone when a conversation is resumed, else the trimmed guidance, a
// blank line and the message (the message alone when the guidance is blank).
std::string reply_prompt(const std::string& message, const std::string& guidance, bool resuming);

// "The agent failed: " with the first bytes of the trimmed error output, cut before a character
// that would not fit whole.
std::string failure_text(std::string_view error_output);

// Trims the message; a blank one reports "idle", anything else starts a reply thread and
// returns at once. While a reply runs, a new message is dropped without an event.
void start_reply_thread(const ReplyHost& host, const std::string& text);

// The reply thread's body.
void run_agent_reply(const ReplyHost& host, const std::string& text);

// Speaks a given text as if it were a reply: "agent://reply-done" with it, then "speaking"
// (when replies are spoken) and "idle". A blank text does nothing.
void agent_say_task(const ReplyHost& host, const std::string& text);

}  // namespace halvex::agent
