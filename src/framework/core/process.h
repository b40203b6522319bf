#pragma once
// Child processes: spawned with posix_spawn (every other descriptor is close-on-exec or closed),
// waited through a pidfd, and always reaped. SIGCHLD is never ignored anywhere in the program,
// since that would break every wait.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/result.h"

namespace halvex {

enum class Stdio { Inherit, Null, Pipe };

struct SpawnOptions {
  std::vector<std::string> argv;                             // argv[0] is looked up along PATH when it has no "/"
  std::optional<std::string> cwd;                            // working folder
  bool clear_env = false;                                    // start from an empty environment
  std::vector<std::pair<std::string, std::string>> env_set;  // added or replaced
  std::vector<std::string> env_unset;                        // removed
  std::optional<std::string> search_path;                    // PATH used to find argv[0] (default: the child's PATH)
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  bool new_session = false;  // setsid(): the child leads its own session and process group
  // A terminal device (a PTY slave's path) opened as standard input, output and error in place of
  // the three modes above; with new_session it becomes the child's controlling terminal.
  std::optional<std::string> terminal;
  // The child gets SIGTERM when the thread that started it ends: started from the application's
  // main thread, a long-lived helper never outlives a crash or a SIGKILL of the application.
  bool die_with_parent = false;
};

// What a program found along a search path must be besides a regular file (symbolic links
// followed): executable, or nothing more, for a caller that reports a program which cannot start
// instead of passing it over for a later one.
enum class ProgramLookup { Executable, AnyRegularFile };

// The one lookup rule of every PATH search: the first fitting file named `name` in a folder of the
// PATH-style list. Empty and relative entries are skipped, so a program is never taken from the
// working folder. Names containing "/" are returned as they are.
std::optional<std::string> find_program(const std::string& name, const std::string& path_list,
                                        ProgramLookup lookup = ProgramLookup::Executable);
// The same along a list of folders.
std::optional<std::string> find_program(const std::string& name, const std::vector<std::string>& folders,
                                        ProgramLookup lookup = ProgramLookup::Executable);

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();  // kills nothing; reaps the child if it already exited, else hands it to a reaper

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return stdout_fd_; }
  int pidfd() const { return pidfd_; }

  // Waits up to `timeout` (forever when absent). Returns the wait status when the child ended.
  std::optional<int> wait_for(std::optional<std::chrono::milliseconds> timeout);
  std::optional<int> try_wait() { return wait_for(std::chrono::milliseconds(0)); }
  bool exited() const { return status_.has_value(); }
  // Sends a signal to the child (or, with `group`, to its process group). Never signals a reaped pid.
  void signal(int sig, bool group = false);

  // Takes the descriptors out so a caller can own them.
  int take_stdout();
  int take_stderr();
  int take_stdin();

 private:
  friend Result<ChildProcess> spawn_process(const SpawnOptions&);
  void reset();
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stdin_fd_ = -1, stdout_fd_ = -1, stderr_fd_ = -1;
  std::optional<int> status_;
};

Result<ChildProcess> spawn_process(const SpawnOptions& options);

// Starts a program and forgets it; a background waiter reaps it so no zombie is left.
Result<void> spawn_detached(const SpawnOptions& options);

// The exit code of a wait status, or nullopt when the child was killed by a signal.
std::optional<int> exit_code_of(int wait_status);

enum class KeepOutput { Head, Tail };

struct RunLimits {
  std::optional<std::chrono::milliseconds> timeout;  // kill (the whole group with new_session) after this
  size_t max_output = 16 * 1024 * 1024;              // per stream; the rest is read and dropped
  KeepOutput keep = KeepOutput::Head;                // which end of a longer stream is kept
  // With Head: once stdout passes max_output, kill the child (its whole group with new_session)
  // and stop reading instead of draining the rest, for output that is cut anyway and may be endless.
  bool stop_at_max_output = false;
  std::chrono::milliseconds drain_after_exit{500};  // how long to keep reading pipes once the child ended
  std::optional<std::string> stdin_data;            // written, then stdin closed
  // Sees every chunk as it is read (stream 1 = stdout, 2 = stderr), before any cap applies, for
  // callers that need a fact about the whole stream while keeping only part of it.
  std::function<void(int stream, std::string_view chunk)> on_chunk;
  // When set and it turns true, the child (its whole group with new_session) is killed as at the
  // time limit, within about 100 ms: a user's Stop must not wait for a long command.
  const std::atomic<bool>* cancel = nullptr;
};

struct RunOutput {
  int wait_status = 0;
  std::optional<int> exit_code;  // nullopt when killed by a signal or when no status could be read
  std::string out;
  std::string err;
  bool out_truncated = false;
  bool err_truncated = false;
  bool timed_out = false;
  bool cancelled = false;
};

// Runs a program to its end, collecting stdout and stderr (both piped regardless of options).
// A background process that keeps the pipes open cannot make this hang: reading stops a bounded
// time after the child exits.
Result<RunOutput> run_process(SpawnOptions options, const RunLimits& limits = {});

}  // namespace halvex
