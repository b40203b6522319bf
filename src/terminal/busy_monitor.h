#pragma once
// Decides from the screens alone whether the program in each session is busy working: a coding
// CLI shows "to interrupt" while it works. One thread serves all sessions, one cycle every
// 500 ms, and reports changes as "terminal://busy" {id, busy}.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/event_sink.h"
#include "terminal/clock.h"
#include "terminal/terminal_session.h"

namespace halvex::terminal {

inline constexpr std::chrono::milliseconds kBusyCycle{500};
inline constexpr int kMarkerRows = 24;
inline constexpr std::chrono::milliseconds kHoldAfterMarker{4000};
inline constexpr std::chrono::milliseconds kExtendOnChange{1500};
inline constexpr std::chrono::milliseconds kExtensionCap{45000};

struct BusyState {
  std::optional<Clock::time_point> banner_seen_at;
  std::optional<Clock::time_point> busy_until;
  std::optional<uint64_t> screen_hash;
  std::optional<bool> reported;
};

// True when the text, with ASCII letters lower-cased and all white space removed, contains the
// marker "to interrupt" (without its blank), so wrapping, spacing and case do not matter.
bool shows_busy_marker(std::string_view screen_text);

// One cycle's decision for one session: updates the state and returns the value to report, if
// the reported value changes (a first idle result is recorded without a report).
std::optional<bool> busy_step(BusyState& state, bool marker, uint64_t screen_hash, Clock::time_point now);

// The screen's marker text (its last 24 rows, concatenated) and content hash; a broken screen
// counts as no marker and hash 0.
bool screen_marker(TerminalScreen& screen);
uint64_t screen_hash(TerminalScreen& screen);

class BusyMonitor {
 public:
  BusyMonitor(std::weak_ptr<Guarded<SessionMap>> sessions, EmitFn emit);
  // One cycle at `now`. False once the sessions map is gone (its manager was destroyed).
  bool cycle(Clock::time_point now);
  // The thread body: a cycle every 500 ms for as long as the sessions exist.
  void run(const Clock& clock);

 private:
  std::weak_ptr<Guarded<SessionMap>> sessions_;
  EmitFn emit_;
  std::map<std::string, BusyState> states_;
};

}  // namespace halvex::terminal
