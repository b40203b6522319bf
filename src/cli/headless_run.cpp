#include "cli/headless_run.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/claude_cli.h"
#include "framework/core/line_reader.h"

namespace halvex::cli {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 40ms;
// Once the CLI has exited its output is drained for at most this many polls (3 seconds).
constexpr int kDrainPolls = 75;

// Shared by the run and its pipe threads, which may outlive it.
struct Pipes {
  // Held while a line is handed over and when the run ends, so no line follows the end.
  std::mutex gate;
  bool closed = false;
  // The caller's flag and line reader: touched only under the gate while it is open.
  const std::atomic<bool>* cancel = nullptr;
  OutputLineFn on_line;

  std::atomic<bool> stop_wanted{false};
  std::atomic<bool> output_done{false};
  std::atomic<bool> error_output_done{false};
  std::mutex error_output_mutex;
  std::string error_output;
};

void write_prompt(int fd, std::string prompt) {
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

// Drained beside standard output so that a CLI writing much to it never blocks.
void collect_error_output(const std::shared_ptr<Pipes>& pipes, int fd) {
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text.size() < kMaxErrorOutputBytes)
      text.append(buffer, std::min<size_t>(static_cast<size_t>(n), kMaxErrorOutputBytes - text.size()));
  }
  ::close(fd);
  {
    std::lock_guard lock(pipes->error_output_mutex);
    pipes->error_output = std::move(text);
  }
  pipes->error_output_done = true;
}

void read_output(const std::shared_ptr<Pipes>& pipes, int fd) {
  read_lines(fd, kMaxOutputLineBytes, [&](std::string_view line) {
    std::lock_guard lock(pipes->gate);
    if (pipes->closed || pipes->cancel->load()) return false;
    if (pipes->on_line(line)) return true;
    pipes->stop_wanted = true;
    return false;
  });
  ::close(fd);
  pipes->output_done = true;
}

}  // namespace

Result<HeadlessRun> HeadlessRun::start(HeadlessRunRequest request) {
  auto launcher = find_claude_cli(request.env);
  if (!launcher) return fail(launcher.error());
  SpawnOptions options;
  options.argv.push_back(absolute_program(launcher->program));
  options.argv.insert(options.argv.end(), launcher->leading_args.begin(), launcher->leading_args.end());
  options.argv.insert(options.argv.end(), std::make_move_iterator(request.args.begin()),
                      std::make_move_iterator(request.args.end()));
  options.cwd = std::move(request.cwd);
  options.stdin_mode = options.stdout_mode = options.stderr_mode = Stdio::Pipe;
  options.new_session = true;
  auto child = spawn_process(options);
  if (!child) return fail("Couldn't launch `claude`: " + child.error());
  if (child->stdout_fd() < 0) {
    child->signal(SIGKILL, true);
    child->wait_for(std::nullopt);
    return fail("claude produced no stdout");
  }
  return HeadlessRun(std::move(*child), std::move(request.prompt));
}

HeadlessRunEnd HeadlessRun::finish(const std::atomic<bool>& cancel, OutputLineFn on_line) {
  auto pipes = std::make_shared<Pipes>();
  pipes->cancel = &cancel;
  pipes->on_line = std::move(on_line);
  std::thread(write_prompt, child_.take_stdin(), std::move(prompt_)).detach();
  std::thread(collect_error_output, pipes, child_.take_stderr()).detach();
  std::thread(read_output, pipes, child_.take_stdout()).detach();

  HeadlessRunEnd end;
  bool killed = false;
  for (;;) {
    if (!killed && (cancel.load() || pipes->stop_wanted.load())) {
      // The CLI leads its own process group: the tools it started stop with it.
      child_.signal(SIGKILL, true);
      killed = true;
    }
    // Without a process descriptor a timed wait would block until the exit: ask, then sleep.
    bool pollable = child_.pidfd() >= 0;
    if (auto status = pollable ? child_.wait_for(kPollInterval) : child_.try_wait()) {
      end.failed = exit_code_of(*status) != 0;
      break;
    }
    if (!pollable) std::this_thread::sleep_for(kPollInterval);
  }

  end.cancelled = cancel.load();
  if (!end.cancelled) {
    for (int i = 0; i < kDrainPolls && !(pipes->output_done && pipes->error_output_done); ++i)
      std::this_thread::sleep_for(kPollInterval);
  }
  {
    std::lock_guard lock(pipes->gate);
    pipes->closed = true;
    end.stopped = pipes->stop_wanted.load();
  }
  {
    std::lock_guard lock(pipes->error_output_mutex);
    end.error_output = std::move(pipes->error_output);
  }
  return end;
}

}  // namespace halvex::cli
