#include "terminal/busy_monitor.h"

#include <algorithm>
#include <vector>

#include "framework/core/siphash.h"
#include "framework/core/text.h"

namespace halvex::terminal {

bool shows_busy_marker(std::string_view text) {
  static constexpr std::string_view kMarker = "tointerrupt";
  std::string folded = remove_white_space(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded.find(kMarker) != std::string::npos;
}

std::optional<bool> busy_step(BusyState& s, bool marker, uint64_t hash, Clock::time_point now) {
  const bool changed = s.screen_hash.has_value() && *s.screen_hash != hash;
  s.screen_hash = hash;

  bool busy;
  if (marker) {
    s.banner_seen_at = now;
    s.busy_until = s.busy_until ? std::max(*s.busy_until, now + kHoldAfterMarker) : now + kHoldAfterMarker;
    busy = true;
  } else if (changed && s.busy_until && now < *s.busy_until) {
    auto candidate = now + kExtendOnChange;
    if (s.banner_seen_at) candidate = std::min(candidate, *s.banner_seen_at + kExtensionCap);
    s.busy_until = std::max(*s.busy_until, candidate);
    busy = true;
  } else {
    busy = s.busy_until && now < *s.busy_until;
  }

  if (s.reported) {
    if (*s.reported == busy) return std::nullopt;
    s.reported = busy;
    return busy;
  }
  s.reported = busy;
  return busy ? std::optional<bool>(true) : std::nullopt;
}

bool screen_marker(TerminalScreen& screen) {
  std::string text;
  const bool readable = screen.with_model_within(
      kScreenWait,
      [&](ScreenModel& model) {
        const int rows = model.rows();
        for (int r = std::max(rows - kMarkerRows, 0); r < rows; ++r)
          text += model.row_text(static_cast<uint16_t>(r), 0, model.cols());
        return true;
      },
      [] { return false; });
  return readable && shows_busy_marker(text);
}

uint64_t screen_hash(TerminalScreen& screen) {
  std::string contents;
  const bool readable = screen.with_model_within(
      kScreenWait,
      [&](ScreenModel& model) {
        contents = model.contents();
        return true;
      },
      [] { return false; });
  if (!readable) return 0;
  contents += '\xFF';
  return siphash13(0, 0, contents);
}

BusyMonitor::BusyMonitor(std::weak_ptr<Guarded<SessionMap>> sessions, EmitFn emit)
    : sessions_(std::move(sessions)), emit_(std::move(emit)) {}

bool BusyMonitor::cycle(Clock::time_point now) {
  auto sessions = sessions_.lock();
  if (!sessions) return false;
  std::vector<std::pair<std::string, SharedScreen>> screens;
  {
    auto map = sessions->lock();
    if (map.broken()) return true;
    screens.reserve(map->size());
    for (const auto& [id, session] : *map)
      if (session->screen) screens.emplace_back(id, session->screen);
  }
  sessions.reset();

  std::erase_if(states_, [&](const auto& entry) {
    return std::none_of(screens.begin(), screens.end(), [&](const auto& s) { return s.first == entry.first; });
  });
  for (const auto& [id, screen] : screens) {
    const bool marker = screen_marker(*screen);
    const uint64_t hash = screen_hash(*screen);
    if (auto report = busy_step(states_[id], marker, hash, now)) {
      try {
        emit_("terminal://busy", nlohmann::ordered_json{{"id", id}, {"busy", *report}});
      } catch (...) {
        // The new value stays recorded, so a failed report is not repeated.
      }
    }
  }
  return true;
}

void BusyMonitor::run(const Clock& clock) {
  for (;;) {
    clock.sleep_for(kBusyCycle);
    if (!cycle(clock.now())) return;
  }
}

}  // namespace halvex::terminal
