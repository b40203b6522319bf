#pragma once
// One live terminal session and the map that holds them. Lock order everywhere: the map first,
// then a session's screen; nobody takes the map while holding a screen.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "framework/core/guarded.h"
#include "terminal/flow_control.h"
#include "terminal/pty.h"
#include "terminal/terminal_screen.h"

namespace halvex::terminal {

using SharedWriter = std::shared_ptr<Guarded<PtyWriter>>;
using SharedScreen = std::shared_ptr<TerminalScreen>;
using ExitedFlag = std::shared_ptr<std::atomic<bool>>;
using SharedFlow = std::shared_ptr<FlowControl>;

// Hands one piece of a session's output on: `text` is whole UTF-8 (never empty, invalid input
// already replaced). The application's sink passes the bytes to the page as they are, so nothing is
// escaped or counted per character on the pump's thread; without a sink the pump emits
// "terminal://output" {id, data} itself.
using OutputFn = std::function<void(const std::string& id, std::string text)>;

struct TerminalSession {
  UniqueFd master;                    // resize target
  SharedWriter writer;                // the child's input, usable after the map lock is released
  std::optional<ChildKiller> killer;  // SIGHUP to the child
  SharedScreen screen;                // fed with the output the pump reads
  ExitedFlag exited;                  // set once by the exit watcher after the child was waited for
  SharedFlow flow;                    // output the page has not acknowledged yet

  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  // Releasing a session closes the master, lets go of the writer (the last reference writes the
  // end-of-file character), the kill handle (without killing), the screen and the flag, in that
  // order. The child is never killed by a release. A pump paused for the page drains what is left.
  ~TerminalSession() {
    if (flow) flow->close();
    master.reset();
    writer.reset();
    killer.reset();
    screen.reset();
    exited.reset();
  }
};

using SessionMap = std::unordered_map<std::string, std::unique_ptr<TerminalSession>>;
using SharedSessions = std::shared_ptr<Guarded<SessionMap>>;

}  // namespace halvex::terminal
