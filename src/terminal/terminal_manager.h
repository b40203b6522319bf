#pragma once
// The registry of terminal sessions and the operations the front end performs on them.
// Every operation returns at once: spawning uses posix_spawn, input never blocks (see
// PtyWriter), and releasing a session only closes descriptors.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/environment.h"
#include "framework/core/event_sink.h"
#include "framework/core/result.h"
#include "terminal/clock.h"
#include "terminal/terminal_session.h"

namespace halvex::terminal {

inline constexpr std::string_view kSessionGone = "That terminal session is no longer running.";
inline constexpr std::string_view kInputUnavailable = "That terminal's input channel is unavailable.";
inline constexpr std::string_view kScreenUnavailable = "screen model unavailable";
inline constexpr std::string_view kMissingTerminalId = "Missing terminal id.";
inline constexpr std::string_view kNulInTerminalId = "A terminal id can't contain a NUL character.";
inline constexpr std::string_view kNulInPath = "A path can't contain a NUL character.";
inline constexpr std::string_view kNulInCommand = "A command can't contain a NUL character.";

// The largest terminal size: more than any screen shows at a readable font, and small enough that
// a grid of it costs a few megabytes. Larger sizes asked for are clamped to these.
inline constexpr uint16_t kMaxTerminalCols = 2000;
inline constexpr uint16_t kMaxTerminalRows = 1000;

struct SpawnRequest {
  std::string id;
  std::string cwd;                   // may be blank: HOME, else the user's home folder
  std::optional<std::string> shell;  // blank or absent: SHELL, else /bin/bash
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // only HALVEX_* and AIDER_* names pass
  uint16_t cols = 0, rows = 0;             // 0 counts as 1; clamped to the largest size
};

class TerminalManager {
 public:
  explicit TerminalManager(std::shared_ptr<const Clock> clock = steady_clock());

  // Opens a PTY, starts the program on it and the session's threads, which report through
  // `emit` ("terminal://output", "terminal://exit"; the first spawn also starts the busy monitor,
  // "terminal://busy"). A session already under `id` is replaced and released. A blank id, or a
  // NUL in the id, the folder, the program or its arguments, is refused before anything starts.
  Result<void> spawn(const SpawnRequest& request, EmitFn emit,
                     const cli::Environment& app_env = cli::Environment::current());
  // The same, with the session's output handed to `output` instead of emitted through `emit`.
  Result<void> spawn(const SpawnRequest& request, EmitFn emit, OutputFn output,
                     const cli::Environment& app_env = cli::Environment::current());
  // Answers whether the terminal hid the input as it arrived (a password prompt, see
  // pty_hides_input): such input must never be shown or kept anywhere else.
  Result<bool> write(const std::string& id, std::string_view data);
  Result<void> resize(const std::string& id, uint16_t cols, uint16_t rows);
  // The page's widget has taken `bytes` more of the session's output (see FlowControl). Unknown
  // ids are fine: acknowledgements may arrive after the session ended.
  void acknowledge(const std::string& id, uint64_t bytes);
  // Removes the session and hands it to the kill reaper. Unknown ids are fine.
  void kill(const std::string& id);
  // Kills every session the same way, without waiting for any of them.
  void kill_all();
  // Sizes are clamped as in spawn; the screen takes the new size off this thread.
  // The active grid's rows without trailing blank rows, the last `max_rows` of them when that is
  // above 0 and fewer than there are, joined with "\n".
  Result<std::string> snapshot(const std::string& id, std::optional<uint16_t> max_rows);

  size_t session_count() const;
  bool monitor_started() const { return monitor_started_->load(); }
  const SharedSessions& sessions() const { return sessions_; }
  const std::shared_ptr<const Clock>& clock() const { return clock_; }

 private:
  void start_busy_monitor(const EmitFn& emit);

  SharedSessions sessions_;
  std::shared_ptr<std::atomic<bool>> monitor_started_;
  std::shared_ptr<const Clock> clock_;
};

// Ends every session by releasing its terminal handles (no signal is sent) and waits up to 1.5 s
// for each child, 6 s in all, then releases any session spawned meanwhile; returns within about
// 7.5 s. Called at exit and before an update is installed.
void stop_all_terminals(TerminalManager& manager);

}  // namespace halvex::terminal
