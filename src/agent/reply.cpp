/*
 * Produces one agent reply by running the claude CLI as a child process and turning its stream of
 * JSON lines into text events, spoken sentences and a final state. start_reply_thread moves the
 * work to a detached thread, where run_agent_reply builds the prompt and hands it to run_claude.
 * Each text piece read from the CLI comes back through a callback, goes out as an event and, when
 * speaking is on, is cut into sentences for a speaker thread. Helper threads feed the prompt,
 * drain the error output and watch the shared cancel flag. The agent's busy flag admits one such
 * reply at a time, and its session id carries the conversation to the next.
 */
#include "agent/reply.h"

#include "agent/claude_run.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "cli/claude_cli.h"
#include "framework/core/json_read.h"
#include "framework/core/line_reader.h"
#include "framework/core/log.h"
#include "framework/core/process.h"
#include "framework/core/text.h"

namespace halvex::agent {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Joining the watchdog can take up to one such sleep, so this delays the end of a reply as well as
// the answer to a cancel.
constexpr auto kWatchdogPeriod = 80ms;
// Standard error is kept to this size; only its beginning ever reaches the user.
constexpr size_t kMaxErrorOutput = 16u << 20;
// A single output line past this size is dropped.
constexpr size_t kMaxLineBytes = 64u << 20;
// The reply text gathered from the output: a spoken reply is a few sentences, a briefing a few
// pages; a CLI that keeps writing past this is stopped.
constexpr size_t kMaxReplyBytes = 4u << 20;
// Once standard output has ended, the error output gets this long to end too: a program the CLI
// left behind may hold the pipe open.
constexpr auto kErrorDrain = 3s;
constexpr const char* kReplyTooLong = "The agent's reply is longer than 4 MiB.";

void emit_text(const ReplyHost& host, std::string_view event, const std::string& text) {
  if (host.emit) host.emit(std::string(event), text);
}

// The child, shared by the reply thread (which waits for it) and the watchdog (which kills it).
struct ChildSlot {
  std::mutex mutex;
  ChildProcess child;
};

// Every 80 ms until the reply is done: a set cancel flag kills the CLI and the programs it
// started (it leads its own process group).
void claude_watchdog(std::shared_ptr<std::atomic<bool>> done, CancelFlag cancel, std::shared_ptr<ChildSlot> slot) {
  while (!done->load()) {
    if (cancel->load()) {
      // The kill also ends the CLI's hold on its output pipe, which is what normally wakes
      // run_claude from its blocking read.
      std::lock_guard g(slot->mutex);
      slot->child.signal(SIGKILL, true);
      return;
    }
    std::this_thread::sleep_for(kWatchdogPeriod);
  }
}

// Runs on its own thread because a prompt larger than the pipe's buffer blocks until the CLI reads
// it, while the CLI may itself be waiting for its output to be read. Closing the descriptor at the
// end tells the CLI that the prompt is complete.
void write_prompt(int fd, std::string prompt) {
  // A CLI that exits without reading its input makes the write fail with EPIPE.
  sigset_t pipe_signal;
  // Blocked for this thread only. Unblocked and unhandled, SIGPIPE would end the whole application
  // instead of letting the write return an error.
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  size_t offset = 0;
  while (offset < prompt.size()) {
    ssize_t n = ::write(fd, prompt.data() + offset, prompt.size() - offset);
    if (n < 0 && errno == EINTR) continue;
    // A failed write isn't reported here; the caller judges the run by what the CLI printed.
    if (n <= 0) break;
    offset += static_cast<size_t>(n);
  }
  ::close(fd);
}

// The error output, drained beside standard output so a CLI writing much to it never blocks.
struct ErrorOutput {
  std::mutex mutex;
  std::condition_variable ended;
  // The condition tested by the waiter, so neither a spurious wake-up nor an end that came before
  // the wait is misread.
  bool done = false;
  // Filled in one move together with done, so it is either empty or final, never partial.
  std::string text;
};

// Shares ownership of the result, because this detached thread may still be reading after
// run_claude has given up on it and returned.
void collect_error_output(int fd, std::shared_ptr<ErrorOutput> out) {
  std::string text;
  bool valid = true;
  read_lines(fd, kMaxLineBytes, [&](std::string_view line) {
    // Kept line by line; a line that is not UTF-8 ends what is kept.
    if (valid && utf8_lossy(line) != line) valid = false;
    // The last line kept is cut to the room left, and its newline may go one byte over. With
    // 16,777,206 bytes held, a 100-byte line adds 10 bytes and the newline, and later lines are
    // skipped.
    if (valid && text.size() < kMaxErrorOutput) {
      text.append(line.substr(0, kMaxErrorOutput - text.size()));
      text.push_back('\n');
    }
    // Reading goes on even when nothing more is kept; stopping would let the pipe fill and block
    // the CLI.
    return true;
  });
  ::close(fd);
  std::lock_guard g(out->mutex);
  out->text = std::move(text);
  out->done = true;
  out->ended.notify_all();
}

// If the output hasn't ended within the drain time, the answer is an empty string.
std::string take_error_output(ErrorOutput& out) {
  std::unique_lock lock(out.mutex);
  out.ended.wait_for(lock, kErrorDrain, [&] { return out.done; });
  return out.text;
}

}  // namespace

// Blocks until the CLI has ended. The error field is set when the launch fails or reading is
// stopped for a stated reason; a CLI that merely exits badly leaves it unset, and the caller then
// has to judge by the reply and the error output. Cancelling isn't reported here either.
RunResult run_claude(const ReplyHost& host, const std::string& prompt, const std::optional<std::string>& session,
                     const AgentConfig& config, const std::function<void(const std::string&)>& on_piece) {
  RunResult result;
  auto launcher = cli::find_claude_cli(host.env);
  if (!launcher) {
    result.error = launcher.error();
    return result;
  }
  SpawnOptions options;
  options.argv.push_back(cli::absolute_program(launcher->program));
  options.argv.insert(options.argv.end(), launcher->leading_args.begin(), launcher->leading_args.end());
  for (auto& arg : reply_claude_args(cli::claude_model_alias(config.model), session))
    options.argv.push_back(std::move(arg));
  if (host.work_dir) {
    std::error_code ec;
    std::filesystem::create_directories(*host.work_dir, ec);
    options.cwd = host.work_dir->string();
  }
  options.stdin_mode = options.stdout_mode = options.stderr_mode = Stdio::Pipe;
  // The group-wide kills depend on this: the CLI must not share a process group with the
  // application.
  options.new_session = true;
  auto child = spawn_process(options);
  if (!child) {
    result.error = "Couldn't launch `claude`: " + child.error();
    return result;
  }
  int out_fd = child->take_stdout();
  int err_fd = child->take_stderr();
  std::thread(write_prompt, child->take_stdin(), prompt).detach();
  if (out_fd < 0) {
    child->signal(SIGKILL, true);
    child->wait_for(std::nullopt);
    if (err_fd >= 0) ::close(err_fd);
    result.error = "claude produced no stdout";
    return result;
  }
  auto errors = std::make_shared<ErrorOutput>();
  std::thread(collect_error_output, err_fd, errors).detach();

  // The child moves into the slot only after its three streams were taken; from here on it is
  // reached through the slot.
  auto slot = std::make_shared<ChildSlot>();
  slot->child = std::move(*child);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread watchdog(claude_watchdog, done, host.agent->cancel, slot);

  bool stopped = false;  // reading ended before the output did
  // Returning false ends read_lines. Without an error text, whatever was gathered so far still
  // counts as the reply.
  auto stop = [&](std::optional<std::string> error) {
    stopped = true;
    if (error) result.error = std::move(error);
    return false;
  };
  read_lines(out_fd, kMaxLineBytes, [&](std::string_view raw) {
    if (utf8_lossy(raw) != raw) return stop(std::nullopt);
    auto line = trim_white_space(raw);
    if (!line.starts_with('{')) return true;
    // Checked on the raw text, so a line nested too deeply never reaches the parser.
    if (json_nesting_exceeds(line)) return stop("The agent's output is nested too deeply to read.");
    // With exceptions turned off, a malformed line gives a discarded value and is skipped like any
    // other line of no interest.
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return true;
    auto type = value.find("type");
    if (type == value.end() || !type->is_string()) return true;
    if (*type == "assistant") {
      auto message = value.find("message");
      if (message == value.end() || !message->is_object()) return true;
      auto content = message->find("content");
      if (content == message->end() || !content->is_array()) return true;
      for (const auto& item : *content) {
        // The null default and the comparison as JSON values make a missing or non-string type
        // simply unequal to "text" instead of throwing.
        if (!item.is_object() || item.value("type", json()) != "text") continue;
        auto text = item.find("text");
        if (text == item.end() || !text->is_string() || text->get_ref<const std::string&>().empty()) continue;
        const auto& piece = text->get_ref<const std::string&>();
        // Tested before appending, so the gathered reply never passes the limit: with 3 MiB held,
        // a 2 MiB piece stops the run and isn't passed on.
        if (result.reply.size() + piece.size() > kMaxReplyBytes) return stop(kReplyTooLong);
        result.reply += piece;
        on_piece(piece);
      }
    } else if (*type == "result") {
      auto text = value.find("result");
      // The final result replaces the gathered pieces, which were joined without separators: "Let
      // me look." and "Done." gather as "Let me look.Done.", and a result of "Done." takes their
      // place. Pieces already handed to on_piece aren't recalled. A blank result keeps the
      // gathered text.
      if (text != value.end() && text->is_string() && !trim_white_space(text->get_ref<const std::string&>()).empty()) {
        if (text->get_ref<const std::string&>().size() > kMaxReplyBytes) return stop(kReplyTooLong);
        result.reply = text->get<std::string>();
      }
      auto id = value.find("session_id");
      if (id != value.end() && id->is_string()) result.session = id->get<std::string>();
    }
    return true;
  });
  ::close(out_fd);
  // The watchdog must be gone before the child is waited for. Once a child is reaped its process
  // id can be reused, and a late kill could hit an unrelated process group.
  done->store(true);
  watchdog.join();
  {
    std::lock_guard g(slot->mutex);
    // Nothing more of it is read: a CLI still writing would otherwise be waited for forever.
    if (stopped) slot->child.signal(SIGKILL, true);
    slot->child.wait_for(std::nullopt);
  }
  result.error_output = take_error_output(*errors);
  return result;
}

// The prompt isn't among the arguments because it travels over standard input. An empty session id
// counts as none and starts a new conversation.
std::vector<std::string> reply_claude_args(std::string_view model_alias, const std::optional<std::string>& session) {
  std::vector<std::string> args = {"-p",        "--output-format", "stream-json",
                                   "--verbose", "--model",         std::string(model_alias)};
  if (session && !session->empty()) args.insert(args.end(), {"--resume", *session});
  return args;
}

// Guidance goes in front of the first message only, since a resumed session already contains it.
// Guidance " Be brief. " with the message "Hi" gives "Be brief.", a blank line, then "Hi".
std::string reply_prompt(const std::string& message, const std::string& guidance, bool resuming) {
  if (resuming) return message;
  auto trimmed = trim_white_space(guidance);
  if (trimmed.empty()) return message;
  return std::string(trimmed) + "\n\n" + message;
}

std::string failure_text(std::string_view error_output) {
  auto trimmed = trim_white_space(error_output);
  if (trimmed.size() > kFailureTextBytes) {
    // The text is longer than the limit here, so indexing at cut stays in range. If a two-byte
    // character occupies bytes 399 and 400, cut moves back to 399 and the character is dropped
    // whole.
    size_t cut = kFailureTextBytes;
    // Back to the first byte of the character that byte 400 falls in.
    while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) --cut;
    trimmed = trimmed.substr(0, cut);
  }
  return "The agent failed: " + std::string(trimmed);
}

void run_agent_reply(const ReplyHost& host, const std::string& text) {
  Agent& agent = *host.agent;
  // Claimed before the cancel flag is cleared, so a call turned away here can't undo a cancel
  // meant for the running reply. Such a call returns without emitting anything.
  if (agent.reply_busy.exchange(true)) return;
  agent.cancel->store(false);
  emit_agent_state(host.emit, "thinking");
  AgentConfig config = snapshot_agent_config(agent);
  std::optional<std::string> session = reply_session(agent);
  std::string prompt = reply_prompt(text, config.guidance, session.has_value());

  // The speaker thread holds a plain reference to this queue, so each path below joins the thread
  // before the function returns.
  std::unique_ptr<SentenceQueue> sentences;
  std::thread speaker;
  // Text received but not yet cut into a sentence.
  std::string pending;
  if (config.speak_replies) {
    sentences = std::make_unique<SentenceQueue>();
    speaker =
        std::thread(speak_reply, host.emit, host.speak, std::ref(*sentences), config.voice, config.speed, agent.cancel);
  }
  auto queue_sentences = [&] {
    // One piece can complete several sentences, hence the loop. If the end found in "Hi there.
    // How" is 9, "Hi there." is sent and " How" waits for the next piece.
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
  // The order decides the outcome. A killed CLI may leave a partial reply, so cancelling is tested
  // first; a stopped run comes next, so its truncated text isn't taken for a whole reply. Error
  // output matters only when there is no reply, because a successful run may print warnings too.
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

  // The last words often lack a recognised sentence end and are sent here. The queue is closed
  // even after a failure, so the speaker learns that no more text will come before it is joined.
  if (sentences) {
    auto last = trim_white_space(pending);
    if (!last.empty() && !agent.cancel->load()) sentences->send(std::string(last));
    sentences->close();
  }
  auto join_speaker = [&] {
    if (speaker.joinable()) speaker.join();
  };
  // The session is stored only on success, so a failed or cancelled run leaves the previous one in
  // place. The finished text goes out before the speaker is joined, while "idle" waits until
  // speech has ended.
  if (reply) {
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
  // Released last, so the "thinking" of a following reply can't be overtaken by this reply's
  // closing state.
  agent.reply_busy.store(false);
}

void start_reply_thread(const ReplyHost& host, const std::string& text) {
  auto trimmed = trim_white_space(text);
  if (trimmed.empty()) {
    emit_agent_state(host.emit, "idle");
    return;
  }
  // The thread gets its own copies of host and text, since it outlives this call.
  std::thread(run_agent_reply, host, std::string(trimmed)).detach();
}

// Delivers ready-made text as a finished reply without running the CLI, and leaves the stored
// session alone.
void agent_say_task(const ReplyHost& host, const std::string& text) {
  auto trimmed = std::string(trim_white_space(text));
  if (trimmed.empty()) return;
  Agent& agent = *host.agent;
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
