#pragma once
// The threads that live with a session: the output pump (PTY → screen → "terminal://output"),
// the exit watcher (waits for the child, retires the session, sends "terminal://exit" after the
// last output), the kill reaper, and the session ender used when everything stops.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "framework/core/event_sink.h"
#include "framework/core/process.h"
#include "terminal/clock.h"
#include "terminal/terminal_session.h"

namespace halvex::terminal {

// How long output is still read after the child has ended. A background job that keeps the
// terminal open cannot hold back the exit event for longer than this.
inline constexpr std::chrono::milliseconds kDrainAfterExit{500};
inline constexpr size_t kReadSize = 8192;
// Output read back to back is sent as one event up to this size; a read that empties the terminal
// sends what is held at once, so the end of a burst never waits.
inline constexpr size_t kOutputBatch = 64 * 1024;

// Written by the exit watcher when the child has been waited for; the pump then drains.
using ExitSignal = std::shared_ptr<UniqueFd>;
Result<ExitSignal> make_exit_signal();

void emit_terminal_output(const EmitFn& emit, const std::string& id, std::string data);

struct PumpArgs {
  EmitFn emit;
  std::string id;
  SharedScreen screen;
  UniqueFd reader;
  ExitedFlag exited;      // seen between reads, so output that never pauses cannot hide the exit
  ExitSignal child_gone;  // wakes a pump that is waiting for output
  SharedFlow flow;        // holds reading while the page is behind; none: never held
  OutputFn output;        // none: output goes out through `emit`
};
// Runs until end of output (every slave descriptor closed), a read error, or the drain time after
// the child's exit has passed. Never sends an empty event, and never holds output while it waits.
void pump_terminal_output(PumpArgs args);

struct WatchArgs {
  EmitFn emit;
  SharedSessions sessions;
  std::string id;
  ChildProcess child;
  ExitedFlag exited;
  std::thread pump;
  ExitSignal child_gone;
};
// Waits for the child; removes its own session (never a newer one spawned under the same id);
// joins the pump; then emits "terminal://exit" {id, code}.
void watch_terminal_exit(WatchArgs args);

// Releases the session's terminal handles, then sends SIGHUP when the child has not ended within
// 1.5 s. Waits for nothing else and emits nothing: the exit watcher reports the end.
void reap_killed_terminal(std::unique_ptr<TerminalSession> session, std::shared_ptr<const Clock> clock);

// Releases the session on a thread of its own and waits for that at most until `deadline`.
void end_session_by_deadline(std::unique_ptr<TerminalSession> session, Clock::time_point deadline, const Clock& clock);

}  // namespace halvex::terminal
