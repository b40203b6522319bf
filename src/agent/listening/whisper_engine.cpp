/*
 * Runs whisper-server as a child process and keeps one voice engine per machine by occupying a
 * loopback port. A start claims that port, clears out any earlier server, launches a new one and
 * probes it over HTTP until it answers. start_mutex covers the whole start, while the mutexes for
 * the lock, the server and the model name are held briefly and one at a time. A failed start gives
 * up both the child and the port.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

#include "agent/http_client.h"
#include "agent/listening/engine.h"
#include "agent/listening/whisper_args.h"
#include "framework/core/log.h"

namespace halvex::agent {
namespace {

constexpr std::string_view kModelId = "base.en";

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// The server child must not outlive the application, and its parent-death signal follows the
// thread that started it. Starts run on the calling pool's threads, which come and go, so the
// child is started from one thread that lives as long as the process.
class LastingSpawner {
 public:
  Result<ChildProcess> spawn(const SpawnOptions& options) {
    // Capturing `options` by reference works because this call blocks on the future below until
    // the task has run.
    std::packaged_task<Result<ChildProcess>()> task([&] { return spawn_process(options); });
    auto result = task.get_future();
    {
      std::lock_guard g(mutex_);
      // The thread is created by the first spawn, under the mutex, so concurrent first calls can't
      // create two.
      if (!started_) {
        std::thread([this] { run(); }).detach();
        started_ = true;
      }
      queue_.push_back(std::move(task));
    }
    cv_.notify_one();
    return result.get();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return !queue_.empty(); });
      auto task = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked while the task runs, so other callers can queue theirs meanwhile.
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<Result<ChildProcess>()>> queue_;
  bool started_ = false;
};

LastingSpawner& spawner() {
  static auto* lasting = new LastingSpawner;  // never destroyed: its thread outlives static teardown
  return *lasting;
}

// May be called when nothing is held; -1 marks that state, and resetting it prevents a second
// close of a reused descriptor.
void release_lock(Engine& engine) {
  std::lock_guard g(engine.lock_mutex);
  if (engine.lock_fd >= 0) ::close(engine.lock_fd);
  engine.lock_fd = -1;
}

// Binds the lock port; the socket accepts nothing, it only occupies the port.
Result<void> claim_lock(Engine& engine) {
  {
    std::lock_guard g(engine.lock_mutex);
    // Already held from an earlier start: binding again would collide with our own socket.
    if (engine.lock_fd >= 0) return {};
  }
  const auto& s = engine.settings;
  for (int attempt = 1;; ++attempt) {
    // Close-on-exec keeps the server child from inheriting the socket; otherwise the port would
    // stay occupied after this process closed it.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("Couldn't claim the agent engine lock: " + os_error(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(s.lock_port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0) {
      std::lock_guard g(engine.lock_mutex);
      engine.lock_fd = fd;
      return {};
    }
    // Saved before close, which may overwrite errno.
    int err = errno;
    ::close(fd);
    // Only an occupied port is worth waiting for, as its holder may be about to exit; other errors
    // end the claim at once.
    if (err != EADDRINUSE) return fail("Couldn't claim the agent engine lock: " + os_error(err));
    if (attempt >= s.lock_attempts)
      return fail("Another Halvex Desktop is already running its voice agent on this machine.");
    std::this_thread::sleep_for(s.lock_interval);
  }
}

// Counts the processors this thread may run on, which can be fewer than the machine has. Failure
// gives no value, and the thread count then falls back to 4.
std::optional<unsigned> available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  int count = CPU_COUNT(&set);
  if (count <= 0) return std::nullopt;
  return static_cast<unsigned>(count);
}

// The steps after the lock is held; any failure after the child started stops it again, so a
// failed start is never mistaken for a running engine by the next call.
Result<void> start_server(Engine& engine, const std::filesystem::path& model_path) {
  // A server that is still running would hold the port the new one needs.
  stop_whisper_server(engine);
  std::filesystem::path program = engine.server_dir / "whisper-server";
  struct stat st {};
  // Both files are checked before the launch, so a missing one is named directly instead of
  // showing up as a server that exits early.
  if (::stat(program.c_str(), &st) != 0) return fail(engine_not_found_text(program));
  if (::stat(model_path.c_str(), &st) != 0) return fail("Model file not found: " + model_path.string());

  SpawnOptions options;
  options.argv = whisper_server_args(program.string(), model_path.string(), engine.settings.port,
                                     whisper_thread_count(available_processors()));
  options.cwd = engine.server_dir.string();
  options.stdin_mode = Stdio::Inherit;
  options.die_with_parent = true;
  auto child = spawner().spawn(options);
  if (!child) return fail("Couldn't launch whisper-server: " + child.error());
  {
    std::lock_guard g(engine.server_mutex);
    engine.server.emplace(std::move(*child));
  }
  {
    // Set before the server is ready; the failure paths below go through stop_whisper_server,
    // which clears it.
    std::lock_guard g(engine.model_mutex);
    engine.model = std::string(kModelId);
  }

  const auto& s = engine.settings;
  const std::string url = engine_base_url(engine) + "/inference";
  bool saw_404 = false;
  // The probe is an empty post. Any status but 404 shows that the inference route exists, so even
  // an error status counts as ready. The wait lasts at most `probes` timeouts plus one interval
  // fewer.
  for (int probe = 1; probe <= s.probes; ++probe) {
    auto reply = http_post({.url = url, .content_type = "", .body = "", .timeout = s.probe_timeout});
    if (reply && reply->status != 404) return {};
    if (reply) saw_404 = true;
    // Ends the wait early when the child is gone, instead of using up the remaining probes.
    if (!whisper_engine_running(engine)) {
      stop_whisper_server(engine);
      return fail("whisper-server exited during startup.");
    }
    if (probe < s.probes) std::this_thread::sleep_for(s.probe_interval);
  }
  stop_whisper_server(engine);
  if (saw_404)
    return fail("Another process is holding " + engine_base_url(engine) + " and isn't the transcription engine.");
  return fail("whisper-server did not become ready in time.");
}

}  // namespace

std::filesystem::path whisper_server_dir(const std::filesystem::path& resource_dir) {
  return resource_dir / "whisper-bin";
}

std::string engine_base_url(const Engine& engine) { return "http://127.0.0.1:" + std::to_string(engine.settings.port); }

// "message" is always present, as null when there is none.
void emit_engine_phase(const Engine& engine, std::string_view phase, std::optional<std::string> message) {
  nlohmann::ordered_json payload = {{"modelId", kModelId}, {"phase", phase}, {"message", nullptr}};
  if (message) payload["message"] = *message;
  engine.emit(std::string(kEnginePhaseEvent), std::move(payload));
}

Result<void> ensure_whisper_engine(Engine& engine, const std::filesystem::path& model_path) {
  // Held for the whole start: a second caller waits here, then finds the server running and
  // returns without sending events.
  std::lock_guard start(engine.start_mutex);
  if (whisper_engine_running(engine)) {
    std::lock_guard g(engine.model_mutex);
    if (engine.model == kModelId) return {};
  }
  emit_engine_phase(engine, "loading", std::nullopt);
  auto started = claim_lock(engine);
  if (started) started = start_server(engine, model_path);
  if (!started) {
    // Gives the port up so that another instance can start its engine; start_server has left no
    // child behind.
    release_lock(engine);
    emit_engine_phase(engine, "error", started.error());
    return started;
  }
  emit_engine_phase(engine, "ready", std::nullopt);
  return {};
}

// More than a query: a child found to have ended is removed and the model name cleared. It is
// moved to `ended` so that its destruction happens with no mutex held.
bool whisper_engine_running(Engine& engine) {
  std::optional<ChildProcess> ended;
  {
    std::lock_guard g(engine.server_mutex);
    if (!engine.server) return false;
    if (!engine.server->try_wait()) return true;
    ended = std::move(engine.server);
    engine.server.reset();
  }
  std::lock_guard g(engine.model_mutex);
  engine.model.reset();
  return false;
}

void stop_whisper_server(Engine& engine) {
  std::optional<ChildProcess> child;
  {
    std::lock_guard g(engine.server_mutex);
    // Taken out under the mutex but killed and awaited outside it, so other callers aren't blocked
    // and simply find no server.
    child = std::move(engine.server);
    engine.server.reset();
  }
  if (child) {
    child->signal(SIGKILL);
    child->wait_for(std::nullopt);
  }
  std::lock_guard g(engine.model_mutex);
  engine.model.reset();
}

// The server goes first, so that an instance which then gets the lock doesn't find the engine port
// still in use.
void shutdown_engine(Engine& engine) {
  stop_whisper_server(engine);
  release_lock(engine);
}

}  // namespace halvex::agent
