/*
 * Checks the typed JSON readers and the nesting counter. json_read takes a parsed value and
 * returns either the requested type or an error text naming what was found and what was expected.
 * json_nesting_exceeds works on raw text instead, so it can judge the depth before anything is
 * parsed.
 */
#include "framework/core/json_read.h"

#include <gtest/gtest.h>

using namespace halvex;

TEST(JsonRead, IntegersAreRangeChecked) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"80", nullptr},
      {"65535", nullptr},
      {"70000", "invalid value: integer `70000`, expected u16"},
      {"-1", "invalid value: integer `-1`, expected u16"},
      {"1.5", "invalid type: floating point `1.5`, expected u16"},
      {"\"12\"", "invalid type: string \"12\", expected u16"},
      {"null", "invalid type: null, expected u16"},
      {"true", "invalid type: boolean `true`, expected u16"},
      {"[1]", "invalid type: sequence, expected u16"},
      {"{}", "invalid type: map, expected u16"},
  };
  for (const auto& c : cases) {
    // Refusals are checked by exact text. An integer outside the range is an invalid value, while
    // 1.5, a quoted number or null is an invalid type; nothing is converted or rounded.
    auto r = json_read<uint16_t>(json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error(), c.error);
    } else {
      EXPECT_TRUE(r) << c.json;
    }
  }
  EXPECT_EQ(*json_read<int32_t>(json::parse("-2147483648")), INT32_MIN);
  // One past INT32_MAX must fail rather than wrap, and so must a negative number read as unsigned.
  EXPECT_FALSE(json_read<int32_t>(json::parse("2147483648")));
  EXPECT_FALSE(json_read<uint64_t>(json::parse("-5")));
}

TEST(JsonRead, ContainersAndOptionals) {
  EXPECT_EQ(*json_read<std::vector<std::string>>(json::parse(R"(["a","b"])")), (std::vector<std::string>{"a", "b"}));
  auto bad = json_read<std::vector<std::string>>(json::parse(R"("a")"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid type: string \"a\", expected a sequence");
  // One bad element fails the whole list, and the error describes that element.
  auto inner = json_read<std::vector<std::string>>(json::parse(R"(["a",1])"));
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error(), "invalid type: integer `1`, expected a string");
  auto map = json_read<std::map<std::string, std::string>>(json::parse(R"({"K":"v"})"));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at("K"), "v");
  // Null is a successful read of an empty optional, so the first arrow opens the result and
  // has_value() asks the optional inside; the line below needs two stars for the same reason.
  EXPECT_FALSE(json_read<std::optional<std::string>>(json::parse("null"))->has_value());
  EXPECT_EQ(**json_read<std::optional<std::string>>(json::parse("\"x\"")), "x");
}

TEST(JsonNesting, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    // The deepest level still allowed: 128 nested arrays pass a limit of 128, and `[[]]` exceeds a
    // limit of 1.
    size_t limit;
    bool exceeds;
  } cases[] = {
      {"{}", 1, false},
      {"[[]]", 1, true},
      {R"({"a":[1,{"b":2}]})", 3, false},
      {R"({"a":[1,{"b":2}]})", 2, true},
      {R"(["[[[[", "{{{{"])", 1, false},  // brackets inside strings do not nest
      {R"(["\"[[[["])", 1, false},        // an escaped quote does not end the string
      {R"(["\\", [[]]])", 2, true},       // an escaped backslash does
      {std::string(50000, '[') + std::string(50000, ']'), 128, true},
      {std::string(128, '[') + std::string(128, ']'), 128, false},
  };
  // The message shows only the first 40 characters, as one row is 100,000 characters long.
  for (const auto& c : cases)
    EXPECT_EQ(halvex::json_nesting_exceeds(c.text, c.limit), c.exceeds) << c.text.substr(0, 40);
}
