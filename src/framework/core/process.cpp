#include "framework/core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "framework/core/log.h"

extern char** environ;

namespace halvex {
namespace {

// util-linux, part of every Debian system.
constexpr const char* kSetpriv = "/usr/bin/setpriv";

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<std::string> build_environment(const SpawnOptions& o) {
  std::map<std::string, std::string> env;
  if (!o.clear_env) {
    for (char** e = environ; e && *e; ++e) {
      std::string entry(*e);
      auto eq = entry.find('=');
      if (eq == std::string::npos) continue;
      env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  for (const auto& name : o.env_unset) env.erase(name);
  for (const auto& [k, v] : o.env_set) env[k] = v;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Adds a chunk to a stream's buffer under its cap. A kept tail is trimmed only when it reaches
// twice the cap, so the copying stays proportional to the bytes read.
void keep_chunk(std::string& sink, bool& truncated, std::string_view chunk, const RunLimits& limits) {
  if (limits.keep == KeepOutput::Head) {
    size_t room = limits.max_output > sink.size() ? limits.max_output - sink.size() : 0;
    if (chunk.size() > room) truncated = true;
    sink.append(chunk.data(), std::min(room, chunk.size()));
    return;
  }
  sink.append(chunk.data(), chunk.size());
  if (sink.size() > limits.max_output) {
    truncated = true;
    if (sink.size() >= 2 * limits.max_output) sink.erase(0, sink.size() - limits.max_output);
  }
}

}  // namespace

std::optional<int> exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return std::nullopt;
}

std::optional<std::string> find_program(const std::string& name, const std::vector<std::string>& folders,
                                        ProgramLookup lookup) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  for (const auto& dir : folders) {
    // An empty entry would mean the current folder, a relative one a folder of it; programs are
    // never looked up there.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + name;
    if (lookup == ProgramLookup::Executable && ::access(candidate.c_str(), X_OK) != 0) continue;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> find_program(const std::string& name, const std::string& path_list, ProgramLookup lookup) {
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    folders.push_back(path_list.substr(start, end - start));
    start = end + 1;
  }
  return find_program(name, folders, lookup);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    reset();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() { reset(); }

void ChildProcess::reset() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  if (pid_ > 0 && !status_) {
    if (!try_wait()) {
      // Still running: a detached waiter reaps it whenever it ends.
      pid_t pid = pid_;
      std::thread([pid] {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
  close_fd(pidfd_);
  pid_ = -1;
  status_.reset();
}

int ChildProcess::take_stdout() { return std::exchange(stdout_fd_, -1); }
int ChildProcess::take_stderr() { return std::exchange(stderr_fd_, -1); }
int ChildProcess::take_stdin() { return std::exchange(stdin_fd_, -1); }

std::optional<int> ChildProcess::wait_for(std::optional<std::chrono::milliseconds> timeout) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  if (pidfd_ >= 0 && timeout) {
    pollfd p{pidfd_, POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + *timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int r = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
      if (r > 0) break;
      if (r == 0) return std::nullopt;
      if (errno != EINTR) return std::nullopt;
    }
  }
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, (timeout && pidfd_ < 0 && timeout->count() == 0) ? WNOHANG : 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = st;
    return status_;
  }
  return std::nullopt;
}

void ChildProcess::signal(int sig, bool group) {
  if (pid_ <= 0 || status_) return;
  if (group) {
    ::kill(-pid_, sig);
  } else if (pidfd_ >= 0) {
    ::syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0);
  } else {
    ::kill(pid_, sig);
  }
}

Result<ChildProcess> spawn_process(const SpawnOptions& o) {
  if (o.argv.empty() || o.argv[0].empty()) return fail("no program to run");
  auto env = build_environment(o);
  std::string search = o.search_path.value_or([&] {
    for (const auto& e : env)
      if (e.rfind("PATH=", 0) == 0) return e.substr(5);
    return std::string("/usr/local/bin:/usr/bin:/bin");
  }());
  auto program = find_program(o.argv[0], search);
  if (!program) return fail("No such file or directory (os error 2)");
  std::vector<std::string> args = o.argv;
  if (o.die_with_parent) {
    // posix_spawn cannot ask for a parent-death signal; util-linux's setpriv sets it and then
    // execs the program in its place (same process, so the pid and pipes stay the child's).
    // The program itself must be runnable: setpriv would only find out after this call returned.
    if (::access(program->c_str(), X_OK) != 0)
      return fail(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
    if (::access(kSetpriv, X_OK) == 0) {
      args.front() = *program;
      args.insert(args.begin(), {kSetpriv, "--pdeathsig", "TERM", "--"});
      program = kSetpriv;
    } else {
      log_line(std::string("no ") + kSetpriv + ": " + o.argv[0] + " may outlive the application");
    }
  }

  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  const bool pipes = !o.terminal;
  if ((pipes && o.stdin_mode == Stdio::Pipe && ::pipe2(in_pipe, O_CLOEXEC) != 0) ||
      (pipes && o.stdout_mode == Stdio::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (pipes && o.stderr_mode == Stdio::Pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    std::string err = std::strerror(errno);
    cleanup();
    return fail("couldn't create a pipe: " + err);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  auto route = [&](Stdio mode, int pipe_end, int target, int flags) {
    if (mode == Stdio::Pipe)
      posix_spawn_file_actions_adddup2(&fa, pipe_end, target);
    else if (mode == Stdio::Null)
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", flags, 0);
  };
  if (o.terminal) {
    // Opened after setsid() and without O_NOCTTY, so a session leader takes it as its terminal.
    posix_spawn_file_actions_addopen(&fa, 0, o.terminal->c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
  } else {
    route(o.stdin_mode, in_pipe[0], 0, O_RDONLY);
    route(o.stdout_mode, out_pipe[1], 1, O_WRONLY);
    route(o.stderr_mode, err_pipe[1], 2, O_WRONLY);
  }
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (o.cwd) posix_spawn_file_actions_addchdir_np(&fa, o.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (o.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program->c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    cleanup();
    return fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  }

  ChildProcess child;
  child.pid_ = pid;
  child.pidfd_ = open_pidfd(pid);
  if (child.pidfd_ >= 0) ::fcntl(child.pidfd_, F_SETFD, FD_CLOEXEC);
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  child.stdin_fd_ = in_pipe[1];
  child.stdout_fd_ = out_pipe[0];
  child.stderr_fd_ = err_pipe[0];
  return child;
}

Result<void> spawn_detached(const SpawnOptions& options) {
  auto child = spawn_process(options);
  if (!child) return fail(child.error());
  // The destructor hands a still-running child to a reaper thread.
  return {};
}

Result<RunOutput> run_process(SpawnOptions options, const RunLimits& limits) {
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Pipe;
  if (limits.stdin_data) options.stdin_mode = Stdio::Pipe;
  auto spawned = spawn_process(options);
  if (!spawned) return fail(spawned.error());
  ChildProcess child = std::move(*spawned);
  RunOutput result;

  if (limits.stdin_data) {
    // Small inputs only (commit messages and the like): write, then close so the child sees EOF.
    int fd = child.take_stdin();
    const std::string& data = *limits.stdin_data;
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = ::write(fd, data.data() + off, data.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      off += static_cast<size_t>(n);
    }
    ::close(fd);
  }

  int fds[2] = {child.take_stdout(), child.take_stderr()};
  std::string* sinks[2] = {&result.out, &result.err};
  bool* truncated[2] = {&result.out_truncated, &result.err_truncated};
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> drain_deadline;
  bool killed = false;
  bool stop_reading = false;
  char buf[65536];

  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (!child.exited() && child.try_wait()) drain_deadline = now + limits.drain_after_exit;
    if (!killed && !child.exited() && limits.timeout && now - start >= *limits.timeout) {
      result.timed_out = true;
      killed = true;
      child.signal(SIGKILL, options.new_session);
      child.wait_for(std::nullopt);
      drain_deadline = std::chrono::steady_clock::now() + limits.drain_after_exit;
    }
    if (!killed && !child.exited() && limits.cancel && limits.cancel->load()) {
      result.cancelled = true;
      killed = true;
      child.signal(SIGKILL, options.new_session);
      child.wait_for(std::nullopt);
      drain_deadline = std::chrono::steady_clock::now() + limits.drain_after_exit;
    }
    bool open = fds[0] >= 0 || fds[1] >= 0;
    if (!open && child.exited()) break;
    if (drain_deadline && now >= *drain_deadline) break;

    std::vector<pollfd> pfds;
    for (int fd : fds)
      if (fd >= 0) pfds.push_back({fd, POLLIN, 0});
    if (!child.exited() && child.pidfd() >= 0) pfds.push_back({child.pidfd(), POLLIN, 0});
    int wait_ms = 100;
    if (drain_deadline)
      wait_ms = static_cast<int>(
          std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(*drain_deadline - now).count()));
    if (limits.timeout && !child.exited()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + *limits.timeout - now).count();
      wait_ms = static_cast<int>(std::clamp<long>(left, 0, wait_ms));
    }
    if (pfds.empty()) {
      const bool bounded = limits.timeout || limits.cancel;
      child.wait_for(bounded ? std::optional(std::chrono::milliseconds(wait_ms)) : std::nullopt);
      continue;
    }
    int r = ::poll(pfds.data(), pfds.size(), wait_ms);
    if (r < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      for (const auto& p : pfds) {
        if (p.fd != fds[i] || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fds[i], buf, sizeof buf);
        if (n > 0) {
          if (limits.on_chunk) limits.on_chunk(i + 1, std::string_view(buf, static_cast<size_t>(n)));
          keep_chunk(*sinks[i], *truncated[i], std::string_view(buf, static_cast<size_t>(n)), limits);
          if (i == 0 && result.out_truncated && limits.stop_at_max_output && limits.keep == KeepOutput::Head)
            stop_reading = true;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          close_fd(fds[i]);
        }
      }
    }
    if (stop_reading) {
      if (!child.exited()) {
        child.signal(SIGKILL, options.new_session);
        child.wait_for(std::nullopt);
      }
      break;
    }
  }
  close_fd(fds[0]);
  close_fd(fds[1]);
  for (std::string* sink : sinks)
    if (sink->size() > limits.max_output) sink->erase(0, sink->size() - limits.max_output);
  if (!child.exited()) {
    // Pipes closed but the child has not been seen to end: wait within the time limit, in short
    // steps while a cancel may come.
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    const auto give_up = limits.timeout ? std::optional(now + *limits.timeout) : std::nullopt;
    bool ended = false;
    bool cancelled = false;
    for (;;) {
      if (limits.cancel && limits.cancel->load()) {
        cancelled = true;
        break;
      }
      std::optional<milliseconds> step = limits.cancel ? std::optional(milliseconds(100)) : limits.timeout;
      if (give_up) {
        const auto left = std::chrono::duration_cast<milliseconds>(*give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (step && *step > left) step = left;
      }
      ended = child.wait_for(step).has_value();
      if (ended || !limits.cancel) break;
    }
    if (!ended) {
      (cancelled ? result.cancelled : result.timed_out) = true;
      child.signal(SIGKILL, options.new_session);
      child.wait_for(std::nullopt);
    }
  }
  // No status at all (the child was reaped elsewhere) reads as an unknown exit, never as success.
  auto status = child.try_wait();
  result.wait_status = status.value_or(0);
  result.exit_code = status ? exit_code_of(*status) : std::nullopt;
  return result;
}

}  // namespace halvex
