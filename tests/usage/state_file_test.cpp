// usage-state.json: its strict reading and its compact writing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "usage/state_file.h"

namespace halvex::usage {
namespace {

TEST(UsageStateFile, ReadsCursorsAndBuckets) {
  auto state = parse_state(
      R"({"cursors":{"/h/a.jsonl":120,"/h/b.jsonl":0},"buckets":{"2025-03-15|opus":{"input":1,"output":-2,"cache_creation":3,"cache_read":9223372036854775807}}})");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->cursors.at("/h/a.jsonl"), 120u);
  EXPECT_EQ(state->cursors.at("/h/b.jsonl"), 0u);
  const Totals& t = state->buckets.at("2025-03-15|opus");
  EXPECT_EQ(t.input, 1);
  EXPECT_EQ(t.output, -2);
  EXPECT_EQ(t.cache_creation, 3);
  EXPECT_EQ(t.cache_read, INT64_MAX);
}

TEST(UsageStateFile, LenientWhereTheFormatAllows) {
  struct Case {
    const char* text;
    size_t cursors, buckets;
  } cases[] = {
      {"{}", 0, 0},
      {R"({"buckets":{}})", 0, 0},
      {R"({"cursors":{"/x":18446744073709551615}})", 1, 0},
      {R"({"version":[1,{"a":1,"a":2}],"cursors":{},"buckets":{"d|m":{"extra":{"x":[]}}}})", 0, 1},
      {" {\"cursors\":{\"/x\":1}} \n", 1, 0},
  };
  for (const auto& c : cases) {
    auto state = parse_state(c.text);
    ASSERT_TRUE(state) << c.text;
    EXPECT_EQ(state->cursors.size(), c.cursors) << c.text;
    EXPECT_EQ(state->buckets.size(), c.buckets) << c.text;
  }
  // A missing total reads as 0.
  auto state = parse_state(R"({"buckets":{"d|m":{"output":4}}})");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->buckets.at("d|m").input, 0);
  EXPECT_EQ(state->buckets.at("d|m").output, 4);
}

TEST(UsageStateFile, AnyFaultMakesTheWholeFileUnusable) {
  const char* cases[] = {
      R"({"cursors":{"/x":1,"/x":2},"buckets":{}})",   // repeated cursor
      R"({"cursors":{},"cursors":{}})",                // repeated member
      R"({"buckets":{"d|m":{},"d|m":{}}})",            // repeated bucket
      R"({"buckets":{"d|m":{"input":1,"input":1}}})",  // repeated total
      R"({"cursors":{"/x":-1}})",                      // negative cursor
      R"({"cursors":{"/x":1.5}})",
      R"({"cursors":{"/x":"1"}})",
      R"({"cursors":{"/x":18446744073709551616}})",            // beyond 64 bits
      R"({"buckets":{"d|m":{"input":2.0}}})",                  // a fraction
      R"({"buckets":{"d|m":{"input":9223372036854775808}}})",  // beyond the signed range
      R"({"buckets":{"d|m":{"input":null}}})",
      R"({"buckets":{"d|m":[]}})",
      R"({"cursors":[]})",
      R"({"cursors":null})",
      R"({"cursors":{}} {})",  // trailing text
      R"({"cursors":{})",      // cut short
      R"([])",
      R"("text")",
      "",
      "{\"cursors\":{\"/\xFF\":1}}",  // not UTF-8
  };
  for (const char* text : cases) EXPECT_FALSE(parse_state(text)) << text;
}

TEST(UsageStateFile, WritesCompactJsonInTheDocumentedOrderAndReadsItBack) {
  State state;
  state.cursors["/home/u/\"quoted\"\\p.jsonl"] = 42;
  state.buckets["2025-03-15|claude-opus"] = {1, 2, 3, 4};
  std::string text = serialize_state(state);
  EXPECT_EQ(
      text,
      R"({"cursors":{"/home/u/\"quoted\"\\p.jsonl":42},"buckets":{"2025-03-15|claude-opus":{"input":1,"output":2,"cache_creation":3,"cache_read":4}}})");

  state.cursors["/b"] = UINT64_MAX;
  state.buckets["2025-03-14|haiku"] = {INT64_MIN, INT64_MAX, 0, -1};
  auto back = parse_state(serialize_state(state));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cursors, state.cursors);
  ASSERT_EQ(back->buckets.size(), 2u);
  const Totals& t = back->buckets.at("2025-03-14|haiku");
  EXPECT_EQ(t.input, INT64_MIN);
  EXPECT_EQ(t.output, INT64_MAX);
  EXPECT_EQ(t.cache_read, -1);
}

}  // namespace
}  // namespace halvex::usage
