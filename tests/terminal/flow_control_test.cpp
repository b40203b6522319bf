/*
 * Checks the flow control that holds a session's output back while the page is behind. A table
 * first drives FlowControl with made-up times, so the patience rule is tested without sleeping. A
 * real thread then blocks in wait_while_paused while the test ends the pause in different ways.
 * Last, real programs run under the session manager, with the test playing the page by sending
 * acknowledgements or withholding them.
 */
#include "terminal/flow_control.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "terminal/session_threads.h"
#include "terminal/terminal_test_support.h"

namespace halvex::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = FlowControl::Clock;

// One event and the state expected right after it. A Sent of 0 units changes no count and does not
// restart the patience time, so the cases use it just to ask about a later moment.
struct Step {
  enum Kind { Sent, Ack, Close } kind;
  size_t units;
  int at_ms;          // when the step happens, from the start
  bool paused_after;  // asked at the same moment
  size_t unacked_after;
};

struct FlowCase {
  const char* name;
  std::vector<Step> steps;
};

// High water 100, low water 40, patience 1000 ms.
const FlowCase kCases[] = {
    {"stays open below the high-water mark", {{Step::Sent, 99, 0, false, 99}}},
    {"pauses at the high-water mark", {{Step::Sent, 60, 0, false, 60}, {Step::Sent, 40, 1, true, 100}}},
    {"an acknowledgement above the low-water mark keeps the pause",
     {{Step::Sent, 150, 0, true, 150}, {Step::Ack, 100, 5, true, 50}}},
    {"resumes at the low-water mark", {{Step::Sent, 150, 0, true, 150}, {Step::Ack, 110, 5, false, 40}}},
    {"once resumed, stays open until the high-water mark again",
     {{Step::Sent, 150, 0, true, 150},
      {Step::Ack, 150, 5, false, 0},
      {Step::Sent, 99, 6, false, 99},
      {Step::Sent, 1, 7, true, 100}}},
    {"more acknowledged than sent counts as everything",
     {{Step::Sent, 30, 0, false, 30}, {Step::Ack, 500, 1, false, 0}}},
    {"a page that stopped acknowledging releases the session after the patience time",
     {{Step::Sent, 200, 0, true, 200}, {Step::Sent, 0, 999, true, 200}, {Step::Sent, 0, 1000, false, 0}}},
    {"each acknowledgement restarts the patience time",
     {{Step::Sent, 300, 0, true, 300},
      {Step::Ack, 10, 900, true, 290},
      {Step::Sent, 0, 1800, true, 290},
      {Step::Sent, 0, 1900, false, 0}}},
    {"a closed session never pauses again",
     {{Step::Sent, 150, 0, true, 150}, {Step::Close, 0, 1, false, 150}, {Step::Sent, 500, 2, false, 650}}},
};

TEST(FlowControl, StateMachine) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FlowControl flow(100, 40, 1000ms);
    const auto start = Clock::now();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const auto& s = c.steps[i];
      // The event and the question share one instant. With 300 units sent at 0 and 10 acknowledged
      // at 900, the release moves from 1000 to 1900, so the step at 1800 must still be paused.
      const auto at = start + std::chrono::milliseconds(s.at_ms);
      if (s.kind == Step::Sent) flow.sent(s.units, at);
      if (s.kind == Step::Ack) flow.acknowledged(s.units, at);
      if (s.kind == Step::Close) flow.close();
      EXPECT_EQ(flow.paused(at), s.paused_after);
      // The count takes no time argument, so it is read after the calls that do: once patience
      // runs out at 1000 ms, the 200 outstanding units must already be forgotten.
      EXPECT_EQ(flow.unacknowledged(), s.unacked_after);
    }
  }
}

// The waiting pump wakes for each way a pause ends.
TEST(FlowControl, AWaitingPumpWakesOnAcknowledgementCloseOrPatience) {
  enum class End { Ack, Close, Patience };
  for (End end : {End::Ack, End::Close, End::Patience}) {
    SCOPED_TRACE(static_cast<int>(end));
    // Only the patience case gets a short limit, still well above the 50 ms check below. With 60 s
    // in the others, a prompt wake-up has to come from the acknowledgement or the close.
    FlowControl flow(100, 40, end == End::Patience ? 200ms : 60s);
    flow.sent(100);
    ASSERT_TRUE(flow.paused());
    std::atomic<bool> woke{false};
    std::thread pump([&] {
      flow.wait_while_paused();
      woke = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(woke) << "the pump must hold while the page is behind";
    if (end == End::Ack) flow.acknowledged(100);
    if (end == End::Close) flow.close();
    pump.join();  // hangs the test when the pump never wakes
    EXPECT_TRUE(woke);
    EXPECT_FALSE(flow.paused());
  }
}

// Real sessions: a program that floods is held by the terminal until the page catches up.
class FlowSession : public test::SessionTest {};

TEST_F(FlowSession, AFloodWaitsForThePageAndLosesNothing) {
  constexpr int kLines = 300000;  // about 2 MB, several times the high-water mark
  ASSERT_TRUE(run_sh("flood", "seq 1 " + std::to_string(kLines)));
  // The map lock is released when the lambda returns. The bare pointer does not keep the object
  // alive, so it is used only while the flood is held, before acknowledgements let the session
  // end.
  auto* flow = [&] {
    auto map = manager.sessions()->lock();
    return (*map)["flood"]->flow.get();
  }();
  // Nobody acknowledges: the pump stops near the high-water mark and the program stays blocked.
  ASSERT_TRUE(eventually([&] { return flow->paused(); }));
  // Gives a pump that failed to stop the time to run past the bound checked below.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(recorder.wait_for_exit("flood", 0ms));
  // The bound leaves room for one batch that began below the mark and crossed it.
  EXPECT_LT(recorder.output_of("flood").size(), kFlowHighWater + kOutputBatch);

  // The page catches up as it receives: everything arrives, in order, then the exit.
  size_t acked = 0;
  ASSERT_TRUE(eventually(
      [&] {
        const size_t got = recorder.output_of("flood").size();
        // Only what arrived since the last poll is acknowledged; passing the whole size each time
        // would count early output again. The output is plain ASCII, so bytes and characters
        // agree.
        if (got > acked) manager.acknowledge("flood", got - acked), acked = got;
        return recorder.wait_for_exit("flood", 0ms).has_value();
      },
      60s));
  std::string expected;
  // The program prints a bare line feed; the terminal's output processing puts the carriage return
  // before it.
  for (int i = 1; i <= kLines; ++i) expected += std::to_string(i) + "\r\n";
  // Compared as a bool so that a mismatch does not print both long strings.
  EXPECT_TRUE(recorder.output_of("flood") == expected);
}

TEST_F(FlowSession, ASessionKilledWhilePausedEndsCleanly) {
  // This program never ends by itself and nothing is acknowledged, so the exit has to come from
  // the kill.
  ASSERT_TRUE(run_sh("paused", "yes flood"));
  ASSERT_TRUE(eventually([&] {
    auto map = manager.sessions()->lock();
    auto it = map->find("paused");
    // Looked up afresh under the lock on each poll; a session not in the map counts as not paused
    // yet.
    return it != map->end() && it->second->flow->paused();
  }));
  manager.kill("paused");
  ASSERT_TRUE(recorder.wait_for_exit("paused", 10s));
  // The exit must be the last event: no output may follow it.
  EXPECT_EQ(events_of("paused").back().name, "terminal://exit");
  EXPECT_EQ(manager.session_count(), 0u);
}

TEST_F(FlowSession, AcknowledgementsForUnknownSessionsAreIgnored) {
  // The count below would show a session entry created by the lookup itself.
  manager.acknowledge("never-spawned", 1000);
  EXPECT_EQ(manager.session_count(), 0u);
}

}  // namespace
}  // namespace halvex::terminal
