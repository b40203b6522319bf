/*
 * Carries one message to the CLI and its answer back to the page and the speaker.
 * start_reply_thread trims the text and hands it to run_agent_reply on a thread of its own, which
 * claims reply_busy, builds the prompt and passes each piece that run_claude delivers to the page
 * and, sentence by sentence, to a second thread that speaks. The cancel flag is shared with that
 * speaker and read again once the run is over. The outcome is settled first, then the speaker is
 * joined, and reply_busy is released last.
 */
#include "agent/chat/reply.h"

#include <thread>

#include "agent/chat/claude_run.h"
#include "framework/core/text.h"

namespace halvex::agent {
namespace {

void emit_text(const ReplyHost& host, std::string_view event, const std::string& text) {
  if (host.emit) host.emit(std::string(event), text);
}

}  // namespace

std::vector<std::string> reply_claude_args(std::string_view model_alias, const std::optional<std::string>& session) {
  std::vector<std::string> args = {"-p",        "--output-format", "stream-json",
                                   "--verbose", "--model",         std::string(model_alias)};
  if (session && !session->empty()) args.insert(args.end(), {"--resume", *session});
  return args;
}

std::string reply_prompt(const std::string& message, const std::string& guidance, bool resuming) {
  if (resuming) return message;
  auto trimmed = trim_white_space(guidance);
  if (trimmed.empty()) return message;
  return std::string(trimmed) + "\n\n" + message;
}

std::string failure_text(std::string_view error_output) {
  auto trimmed = trim_white_space(error_output);
  // Only a text longer than the limit is cut, so index 400 exists. If a two-byte character fills
  // bytes 399 and 400, cut steps back from 400 to 399 and 399 bytes are kept.
  if (trimmed.size() > kFailureTextBytes) {
    size_t cut = kFailureTextBytes;
    // Back to the first byte of the character that byte 400 falls in.
    while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) --cut;
    trimmed = trimmed.substr(0, cut);
  }
  return "The agent failed: " + std::string(trimmed);
}

void run_agent_reply(const ReplyHost& host, const std::string& text) {
  Agent& agent = *host.agent;
  // The exchange tests and claims in one step, so two threads cannot both get past it.
  if (agent.reply_busy.exchange(true)) return;
  // Cleared after the claim, so a dropped message leaves the running reply's cancel flag alone.
  agent.cancel->store(false);
  emit_agent_state(host.emit, "thinking");
  AgentConfig config = snapshot_agent_config(agent);
  std::optional<std::string> session = reply_session(agent);
  std::string prompt = reply_prompt(text, config.guidance, session.has_value());

  std::unique_ptr<SentenceQueue> sentences;
  std::thread speaker;
  std::string pending;
  if (config.speak_replies) {
    // The queue stays null when replies are not spoken, and the code below tests for that. The
    // speaker holds it by reference, so each way out joins the thread before the queue goes.
    sentences = std::make_unique<SentenceQueue>();
    speaker =
        std::thread(speak_reply, host.emit, host.speak, std::ref(*sentences), config.voice, config.speed, agent.cancel);
  }
  auto queue_sentences = [&] {
    // One piece may finish several sentences, hence the loop; an unfinished tail stays in pending
    // for the next piece.
    while (auto end = next_sentence_end(pending)) {
      auto sentence = trim_white_space(std::string_view(pending).substr(0, *end));
      if (!sentence.empty()) sentences->send(std::string(sentence));
      pending.erase(0, *end);
    }
  };

  RunResult run = run_claude(host, prompt, session, config, [&](const std::string& piece) {
    emit_text(host, kReplyDeltaEvent, piece);
    if (sentences) {
      pending += piece;
      queue_sentences();
    }
  });

  std::optional<std::string> reply;
  std::string error;
  // Cancelling comes first: it wins over a run error and even over a complete reply. Error output
  // counts only when there is neither a run error nor a reply, so warnings beside a good answer
  // are ignored.
  if (agent.cancel->load()) {
    error = std::string(kCancelledText);
  } else if (run.error) {
    error = *run.error;
  } else if (auto trimmed = trim_white_space(run.reply); !trimmed.empty()) {
    reply = std::string(trimmed);
  } else if (!trim_white_space(run.error_output).empty()) {
    error = failure_text(run.error_output);
  } else {
    error = "The agent returned no reply.";
  }

  if (sentences) {
    // The last sentence may have no recognised end, so what is left is queued here. Nothing is
    // sent after the close.
    auto last = trim_white_space(pending);
    if (!last.empty() && !agent.cancel->load()) sentences->send(std::string(last));
    sentences->close();
  }
  auto join_speaker = [&] {
    if (speaker.joinable()) speaker.join();
  };
  if (reply) {
    // The session is stored only on success, so a failed turn leaves the earlier one in place. The
    // full text goes out before the join, while "idle" waits until speaking is over.
    if (run.session) set_reply_session(agent, run.session);
    emit_text(host, kReplyDoneEvent, *reply);
    join_speaker();
    emit_agent_state(host.emit, "idle");
  } else if (error == kCancelledText) {
    join_speaker();
    emit_agent_state(host.emit, "idle");
  } else {
    join_speaker();
    emit_text(host, kErrorEvent, error);
    emit_agent_state(host.emit, "error", error);
  }
  agent.reply_busy.store(false);
}

void start_reply_thread(const ReplyHost& host, const std::string& text) {
  auto trimmed = trim_white_space(text);
  if (trimmed.empty()) {
    emit_agent_state(host.emit, "idle");
    return;
  }
  // The thread gets its own copies of host and text, since the caller's may be gone before it
  // ends.
  std::thread(run_agent_reply, host, std::string(trimmed)).detach();
}

void agent_say_task(const ReplyHost& host, const std::string& text) {
  auto trimmed = std::string(trim_white_space(text));
  if (trimmed.empty()) return;
  Agent& agent = *host.agent;
  // A cancel meant for earlier speech must not silence this text.
  agent.cancel->store(false);
  AgentConfig config = snapshot_agent_config(agent);
  emit_text(host, kReplyDoneEvent, trimmed);
  if (config.speak_replies) {
    emit_agent_state(host.emit, "speaking");
    speak_sentences(host.speak, trimmed, config.voice, config.speed, agent.cancel);
  }
  emit_agent_state(host.emit, "idle");
}

}  // namespace halvex::agent
