/*
 * Checks that both forms of serialize_exit_code_field, one appending to JSON text and one setting
 * a member on a JSON object, write a number for a known code and null for an absent one.
 */
#include "framework/core/exit_code_field.h"

#include <gtest/gtest.h>

#include <limits>

namespace halvex {
namespace {

TEST(ExitCodeField, WritesTheCodeOrNullIntoCompactObjectText) {
  struct Case {
    std::string before;
    std::optional<int32_t> code;
    std::string after;
  };
  // The texts are objects still open: a comma is added after an earlier member but not straight
  // after `{`.
  const Case cases[] = {
      {"{", 0, "{\"code\":0"},
      {"{\"id\":\"t1\"", 3, "{\"id\":\"t1\",\"code\":3"},
      {"{\"ok\":false", std::nullopt, "{\"ok\":false,\"code\":null"},
      {"{", std::numeric_limits<int32_t>::min(), "{\"code\":-2147483648"},
      {"{", std::numeric_limits<int32_t>::max(), "{\"code\":2147483647"},
  };
  for (const auto& c : cases) {
    std::string text = c.before;
    serialize_exit_code_field(text, c.code);
    EXPECT_EQ(text, c.after);
  }
}

TEST(ExitCodeField, SetsTheFieldOnAJsonObject) {
  nlohmann::json exited{{"id", "t1"}};
  serialize_exit_code_field(exited, -1);
  // `code` comes first because nlohmann::json keeps object keys sorted.
  EXPECT_EQ(exited.dump(), R"({"code":-1,"id":"t1"})");
  nlohmann::json unknown{{"id", "t1"}};
  serialize_exit_code_field(unknown, std::nullopt);
  EXPECT_TRUE(unknown.at("code").is_null());
}

}  // namespace
}  // namespace halvex
