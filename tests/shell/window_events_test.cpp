#include "lib/window_events.h"

#include <gtest/gtest.h>

using namespace halvex;

TEST(WindowEvents, SnipOnlyHidesAndMainIsNotHeld) {
  struct Case {
    std::string label;
    fw::WindowEventKind kind;
    bool prevented, hides_snip, destroys_snip, ends_terminals = false;
  } cases[] = {{"snip", fw::WindowEventKind::CloseRequested, true, true, false},
               {"main", fw::WindowEventKind::CloseRequested, false, false, false},
               {"main", fw::WindowEventKind::Destroyed, false, false, true},
               {"snip", fw::WindowEventKind::Destroyed, false, false, false},
               {"other", fw::WindowEventKind::CloseRequested, false, false, false},
               {"main", fw::WindowEventKind::PageLoading, false, false, false, true},
               {"snip", fw::WindowEventKind::PageLoading, false, false, false, false}};
  for (const auto& c : cases) {
    auto action = window_event_action(c.label, c.kind);
    EXPECT_EQ(action.prevent_close, c.prevented) << c.label;
    EXPECT_EQ(action.hide_snip, c.hides_snip) << c.label;
    EXPECT_EQ(action.destroy_snip, c.destroys_snip) << c.label;
    EXPECT_EQ(action.end_terminals, c.ends_terminals) << c.label;
  }
}
