/*
 * Tests that done and line events are written as JSON with a fixed key order, with null in the
 * members that do not apply to their kind.
 */
#include "thread/thread_event.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace halvex::thread;

TEST(ThreadEvent, PayloadsKeepTheirKeyOrderAndCarryTheLineAsAnObject) {
  struct Case {
    ThreadEvent event;
    std::string text;
  } cases[] = {
      {done_event("r1", true, false, std::nullopt),
       R"({"runId":"r1","kind":"done","line":null,"ok":true,"cancelled":false,"error":null})"},
      {done_event("r1", false, true, std::nullopt),
       R"({"runId":"r1","kind":"done","line":null,"ok":false,"cancelled":true,"error":null})"},
      {done_event("r\"2", false, false, "Bad \"quote\"\n"),
       R"({"runId":"r\"2","kind":"done","line":null,"ok":false,"cancelled":false,"error":"Bad \"quote\"\n"})"},
      {line_event("r1", R"({"type":"result","is_error":false})"),
       R"({"runId":"r1","kind":"line","line":{"type":"result","is_error":false},"ok":null,"cancelled":null,"error":null})"},
  };
  for (const auto& c : cases) {
    // Compared as text, because nlohmann::json sorts its keys and a parsed comparison would miss a
    // changed order.
    EXPECT_EQ(to_json_text(c.event), c.text);
    EXPECT_TRUE(nlohmann::json::accept(to_json_text(c.event)));
  }
}
