#include "agent/speech/os_voice.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/core/process.h"
#include "framework/core/text.h"

namespace halvex::agent {
namespace {

using namespace std::chrono_literals;

constexpr auto kWatchdogStep = 60ms;

// The child, shared by the speaking thread and the watchdog that may kill it.
struct ChildSlot {
  std::mutex mutex;
  ChildProcess child;
};

void tts_watchdog(std::shared_ptr<std::atomic<bool>> done, CancelFlag cancel, std::shared_ptr<ChildSlot> slot) {
  if (done->load()) return;
  while (true) {
    if (cancel->load()) {
      std::lock_guard g(slot->mutex);
      slot->child.signal(SIGKILL);
      return;
    }
    std::this_thread::sleep_for(kWatchdogStep);
    if (done->load()) return;
  }
}

void write_all_ignoring_errors(int fd, std::string_view text) {
  // A program that exits without reading makes the write fail; that is no concern here.
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  size_t offset = 0;
  while (offset < text.size()) {
    ssize_t n = ::write(fd, text.data() + offset, text.size() - offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    offset += static_cast<size_t>(n);
  }
  // A SIGPIPE raised above stays pending while blocked; take it before unblocking.
  timespec zero{};
  while (sigtimedwait(&pipe_signal, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Waits for the child's exit without holding the slot's lock, so the watchdog can kill it.
void wait_unlocked(ChildSlot& slot) {
  int pidfd = slot.child.pidfd();
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }
  std::lock_guard g(slot.mutex);
  slot.child.wait_for(std::nullopt);
}

// A speech program in a folder of the list. Any regular file counts: one that cannot start is
// reported as such rather than passed over in silence.
std::optional<std::string> speech_program(const char* name, const std::optional<std::string>& path_list) {
  if (!path_list) return std::nullopt;
  return find_program(name, *path_list, ProgramLookup::AnyRegularFile);
}

}  // namespace

int espeak_words_per_minute(float speed) {
  float clamped = std::clamp(speed, 0.5f, 2.0f);
  if (std::isnan(clamped)) clamped = 1.0f;
  return static_cast<int>(std::lround(clamped * 175.0f));
}

Result<void> speak_with_os_voice(const std::string& text, float speed, const CancelFlag& cancel,
                                 const std::optional<std::string>& path_list, const std::string& espeak_dir) {
  std::optional<std::string> search = path_list;
  if (!search) {
    if (const char* path = std::getenv("PATH")) search = std::string(path);
  }
  std::string trimmed(trim_white_space(text));
  SpawnOptions options;
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = options.stderr_mode = Stdio::Null;
  // Speech ends with the thread that waits for it, and never outlives the application.
  options.die_with_parent = true;
  bool via_stdin = false;
  const std::string rate = std::to_string(espeak_words_per_minute(speed));
  if (auto shipped = espeak_dir.empty() ? std::nullopt : speech_program("espeak-ng", espeak_dir)) {
    // The shipped program reads its voices from its own folder, not from a system location.
    options.argv = {*shipped, "--path=" + espeak_dir, "-s", rate};
    options.stdin_mode = Stdio::Pipe;
    via_stdin = true;
  } else if (auto espeak = speech_program("espeak-ng", search)) {
    options.argv = {*espeak, "-s", rate};
    options.stdin_mode = Stdio::Pipe;
    via_stdin = true;
  } else if (auto spd = speech_program("spd-say", search)) {
    // "--" so a text that begins with "-" is spoken, never read as an option.
    options.argv = {*spd, "-w", "--", trimmed};
  } else {
    return {};
  }
  auto child = spawn_process(options);
  if (!child) return fail("Couldn't start speech: " + child.error());

  auto slot = std::make_shared<ChildSlot>();
  int stdin_fd = via_stdin ? child->take_stdin() : -1;
  slot->child = std::move(*child);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread watchdog;
  try {
    watchdog = std::thread(tts_watchdog, done, cancel, slot);
  } catch (const std::system_error&) {
    // Without a watchdog the piece cannot be cut short, but it still ends.
  }
  if (stdin_fd >= 0) {
    write_all_ignoring_errors(stdin_fd, trimmed);
    ::close(stdin_fd);
  }
  wait_unlocked(*slot);
  done->store(true);
  if (watchdog.joinable()) watchdog.join();
  return {};
}

}  // namespace halvex::agent
