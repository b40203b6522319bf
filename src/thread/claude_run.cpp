#include "thread/claude_run.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "framework/core/process.h"
#include "framework/core/text.h"
#include "thread/stream_lines.h"

namespace halvex::thread {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 40ms;
// Once the CLI has exited its output is drained for at most this many polls (3 seconds): a tool it
// left running may hold the pipes open indefinitely.
constexpr int kDrainPolls = 75;
// Standard error is kept up to this size; only its beginning ever reaches the user.
constexpr size_t kMaxErrorOutput = 16u << 20;

// Shared by the runner and its three pipe threads, which may outlive it.
struct RunState {
  RunHost host;
  std::string run_id;
  std::shared_ptr<ThreadRunEntry> entry;

  std::mutex result_mutex;
  ResultState result;
  std::mutex error_output_mutex;
  std::string error_output;
  std::atomic<bool> output_done{false};
  std::atomic<bool> error_output_done{false};

  // Held while a line is emitted and when the run closes, so no line can follow the done event.
  std::mutex emit_mutex;
  bool closed = false;

  bool cancelled() const { return entry->cancel.load(); }
};

void write_cli_prompt(int fd, std::string prompt) {
  // A CLI that exits without reading its input makes the write fail with EPIPE instead of a
  // SIGPIPE that would end the whole application.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  size_t offset = 0;
  while (offset < prompt.size()) {
    ssize_t n = ::write(fd, prompt.data() + offset, prompt.size() - offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    offset += static_cast<size_t>(n);
  }
  ::close(fd);
}

void collect_cli_stderr(const std::shared_ptr<RunState>& run, int fd) {
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text.size() < kMaxErrorOutput) text.append(buffer, std::min<size_t>(n, kMaxErrorOutput - text.size()));
  }
  ::close(fd);
  if (text.size() >= kMaxErrorOutput) text.resize(utf8_complete_prefix(text));
  // Output that is not UTF-8 tells the user nothing readable.
  if (utf8_lossy(text) != text) text.clear();
  {
    std::lock_guard lock(run->error_output_mutex);
    run->error_output = std::move(text);
  }
  run->error_output_done = true;
}

void read_cli_stdout(const std::shared_ptr<RunState>& run, int fd) {
  read_lines(fd, [&](std::string_view raw) {
    // A line read after a cancel is dropped.
    if (run->cancelled()) return false;
    auto line = parse_stream_line(raw);
    if (!line) return true;
    if (line->is_result) {
      std::lock_guard lock(run->result_mutex);
      note_result(run->result, *line);
    }
    std::lock_guard lock(run->emit_mutex);
    if (run->closed || run->cancelled()) return false;
    emit_thread_event(run->host, line_event(run->run_id, std::move(line->json_text)));
    return true;
  });
  ::close(fd);
  run->output_done = true;
}

struct Outcome {
  bool ok = false;
  bool cancelled = false;
  std::optional<std::string> error;
};

Outcome decide(RunState& run, bool failed) {
  {
    std::lock_guard lock(run.result_mutex);
    if (run.result.error) return {false, false, run.result.error};
    if (run.result.result_seen && !failed) return {true, false, std::nullopt};
  }
  std::string cut;
  {
    std::lock_guard lock(run.error_output_mutex);
    cut = first_chars(trim_white_space(run.error_output), kErrorTextChars);
  }
  if (!cut.empty()) return {false, false, std::move(cut)};
  return {false, false, std::string(kAgentStoppedText)};
}

void run_claude_cli(std::shared_ptr<RunState> run, ChildProcess child, std::string prompt) {
  std::thread(write_cli_prompt, child.take_stdin(), std::move(prompt)).detach();
  std::thread(collect_cli_stderr, run, child.take_stderr()).detach();
  std::thread(read_cli_stdout, run, child.take_stdout()).detach();

  bool killed = false;
  bool failed = false;
  for (;;) {
    if (run->cancelled() && !killed) {
      // The CLI leads its own process group: the tools it started stop with it.
      child.signal(SIGKILL, true);
      killed = true;
    }
    // Without a process descriptor a timed wait would block until the exit: ask, then sleep.
    bool pollable = child.pidfd() >= 0;
    if (auto status = pollable ? child.wait_for(kPollInterval) : child.try_wait()) {
      failed = exit_code_of(*status) != 0;
      break;
    }
    if (!pollable) std::this_thread::sleep_for(kPollInterval);
  }

  Outcome outcome;
  if (run->cancelled()) {
    outcome = {false, true, std::nullopt};
  } else {
    for (int i = 0; i < kDrainPolls && !(run->output_done && run->error_output_done); ++i)
      std::this_thread::sleep_for(kPollInterval);
    run->entry->cancel = true;  // a reader still running forwards nothing more
    outcome = decide(*run, failed);
  }
  {
    std::lock_guard lock(run->emit_mutex);
    run->closed = true;
  }
  unregister_run(run->host, run->run_id, run->entry.get());
  emit_thread_done(run->host, run->run_id, outcome.ok, outcome.cancelled, std::move(outcome.error));
}

}  // namespace

std::vector<std::string> build_claude_args(const ThreadRunArgs& args) {
  std::vector<std::string> out = {"-p", "--output-format", "stream-json", "--verbose"};
  if (args.model) {
    auto model = trim_white_space(*args.model);
    if (!model.empty()) out.insert(out.end(), {"--model", std::string(model)});
  }
  if (args.effort) out.insert(out.end(), {"--effort", *args.effort});
  const std::string permission = args.permission.value_or("");
  if (permission == "acceptEdits") {
    out.insert(out.end(), {"--permission-mode", "acceptEdits"});
    for (auto& rule : build_allowed_tools()) out.insert(out.end(), {"--allowedTools", std::move(rule)});
  } else if (permission == "plan") {
    out.insert(out.end(), {"--permission-mode", "plan"});
  } else if (permission == "full") {
    out.emplace_back("--dangerously-skip-permissions");
  }
  if (args.resume) {
    auto resume = trim_white_space(*args.resume);
    if (!resume.empty()) out.insert(out.end(), {"--resume", std::string(resume)});
  }
  return out;
}

Result<void> start_claude_run(const RunHost& host, const std::string& run_id, std::shared_ptr<ThreadRunEntry> entry,
                              ClaudeLaunch launch) {
  SpawnOptions options;
  options.argv = std::move(launch.argv);
  options.cwd = launch.cwd;
  options.stdin_mode = Stdio::Pipe;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Pipe;
  options.new_session = true;
  auto child = spawn_process(options);
  if (!child) return fail(child.error());

  auto run = std::make_shared<RunState>();
  run->host = host;
  run->run_id = run_id;
  run->entry = std::move(entry);
  std::thread(run_claude_cli, std::move(run), std::move(*child), std::move(launch.prompt)).detach();
  return {};
}

}  // namespace halvex::thread
