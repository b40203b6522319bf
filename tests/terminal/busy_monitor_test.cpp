#include "terminal/busy_monitor.h"

#include <gtest/gtest.h>

#include "support/event_recorder.h"

namespace halvex::terminal {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

const Clock::time_point kStart{};

// One cycle's input and the report expected from it.
struct Cycle {
  Ms at;
  bool marker;
  uint64_t hash;
  std::optional<bool> report;
};

void run_cycles(const char* name, const std::vector<Cycle>& cycles) {
  BusyState state;
  for (const auto& c : cycles)
    EXPECT_EQ(busy_step(state, c.marker, c.hash, kStart + c.at), c.report) << name << " at " << c.at.count() << " ms";
}

TEST(BusyStep, AMarkerMakesBusyAndAStillScreenEndsItFourSecondsLater) {
  std::vector<Cycle> cycles = {{0ms, true, 1, true}};
  for (int t = 500; t < 4000; t += 500) cycles.push_back({Ms(t), false, 2, std::nullopt});
  cycles.push_back({4000ms, false, 2, false});
  cycles.push_back({4500ms, false, 2, std::nullopt});
  run_cycles("still screen", cycles);
}

TEST(BusyStep, AChangingScreenKeepsItBusyUntilFortyFiveSecondsAfterTheMarker) {
  std::vector<Cycle> cycles = {{0ms, true, 0, true}};
  uint64_t hash = 1;
  for (int t = 500; t < 45000; t += 500) cycles.push_back({Ms(t), false, hash++, std::nullopt});
  cycles.push_back({45000ms, false, hash++, false});
  run_cycles("changing screen", cycles);
}

TEST(BusyStep, AChangeExtendsOnlyWhileStillBusy) {
  run_cycles("extension by a change", {{0ms, true, 1, true},
                                       {3500ms, false, 2, std::nullopt},  // changed: busy until max(4 s, 5 s) = 5 s
                                       {4500ms, false, 2, std::nullopt},  // still screen, still before 5 s
                                       {5000ms, false, 2, false},
                                       {5500ms, false, 3, std::nullopt}});  // a change while idle starts nothing
}

TEST(BusyStep, FirstCycleOfAnIdleSessionReportsNothing) {
  run_cycles("idle",
             {{0ms, false, 1, std::nullopt}, {500ms, false, 2, std::nullopt}, {1000ms, false, 3, std::nullopt}});
}

TEST(BusyStep, TheMarkerSeenAgainRestartsTheHold) {
  run_cycles("two sightings", {{0ms, true, 1, true},
                               {3000ms, true, 1, std::nullopt},
                               {6500ms, false, 1, std::nullopt},
                               {7000ms, false, 1, false},
                               {7500ms, true, 1, true}});
}

TEST(BusyMarker, IgnoresCaseSpacingAndLineBreaks) {
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"Working... (esc to interrupt)", true},
      {"* Thinking (ESC TO INTERRUPT)", true},
      {"esc to inter"
       "rupt",
       true},
      {"... ESC TO", false},
      {"press esc TO\n  INTER  RUPT now", true},
      {"to\xc2\xa0interrupt", true},  // a no-break space is white space too
      {"to_interrupt", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shows_busy_marker(c.text), c.found) << c.text;
}

class BusyMonitorCycle : public ::testing::Test {
 protected:
  void add_session(const std::string& id, const std::string& output, uint16_t rows = 24) {
    auto session = std::make_unique<TerminalSession>();
    session->screen = std::make_shared<TerminalScreen>(rows, 40);
    session->screen->push(output);
    session->exited = std::make_shared<std::atomic<bool>>(false);
    screens[id] = session->screen;
    (*sessions->lock())[id] = std::move(session);
  }
  std::vector<testing::RecordedEvent> busy_events() const {
    std::vector<testing::RecordedEvent> out;
    for (auto& e : recorder.events())
      if (e.name == "terminal://busy") out.push_back(e);
    return out;
  }

  SharedSessions sessions = std::make_shared<Guarded<SessionMap>>();
  std::map<std::string, SharedScreen> screens;
  testing::EventRecorder recorder;
};

TEST_F(BusyMonitorCycle, ReportsSessionsFromTheirScreens) {
  add_session("idle", "$ ls\r\nfile\r\n$ ");
  add_session("working", "Thinking...\r\n(esc to\r\ninterrupt)");
  BusyMonitor monitor(sessions, recorder.emitter());
  ASSERT_TRUE(monitor.cycle(kStart));
  auto events = busy_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, (nlohmann::ordered_json{{"id", "working"}, {"busy", true}}));

  screens["working"]->push("\x1b[2J");
  monitor.cycle(kStart + 2s);
  EXPECT_EQ(busy_events().size(), 1u);
  monitor.cycle(kStart + 4s);
  events = busy_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload, (nlohmann::ordered_json{{"id", "working"}, {"busy", false}}));
}

TEST_F(BusyMonitorCycle, OnlyTheLast24RowsAreSearched) {
  // 30 rows: the last 24 begin at row 6.
  add_session("above", std::string(5, '\n') + "esc to interrupt", 30);
  add_session("visible", std::string(6, '\n') + "esc to interrupt", 30);
  BusyMonitor monitor(sessions, recorder.emitter());
  monitor.cycle(kStart);
  auto events = busy_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["id"], "visible");
}

TEST_F(BusyMonitorCycle, ASessionThatLeavesLosesItsStateWithoutAReport) {
  add_session("t1", "esc to interrupt");
  BusyMonitor monitor(sessions, recorder.emitter());
  monitor.cycle(kStart);
  sessions->lock()->erase("t1");
  monitor.cycle(kStart + 500ms);
  // Back under the same id with an idle screen: a fresh state, whose first idle cycle is silent.
  add_session("t1", "$ ");
  monitor.cycle(kStart + 1s);
  monitor.cycle(kStart + 10s);
  EXPECT_EQ(busy_events().size(), 1u);
}

TEST_F(BusyMonitorCycle, ABrokenScreenCountsAsNoMarker) {
  add_session("t1", "esc to interrupt");
  screens["t1"]->mark_broken();
  BusyMonitor monitor(sessions, recorder.emitter());
  monitor.cycle(kStart);
  EXPECT_TRUE(busy_events().empty());
}

TEST_F(BusyMonitorCycle, StopsOnceTheSessionsAreGone) {
  BusyMonitor monitor(sessions, recorder.emitter());
  EXPECT_TRUE(monitor.cycle(kStart));
  sessions.reset();
  screens.clear();
  EXPECT_FALSE(monitor.cycle(kStart + 500ms));
}

}  // namespace
}  // namespace halvex::terminal
