#include <gtest/gtest.h>

#include <limits>

#include "lib/exit_code_field.h"

namespace halvex {
namespace {

TEST(ExitCodeField, WritesCompactJson) {
  struct Case {
    std::string before;
    bool first;
    std::optional<int32_t> code;
    const char* expected;
  };
  const Case cases[] = {
      {"{", true, 0, "{\"code\":0"},
      {"{", true, std::nullopt, "{\"code\":null"},
      {"{\"id\":\"t\"", false, 3, "{\"id\":\"t\",\"code\":3"},
      {"{\"id\":\"t\"", false, std::nullopt, "{\"id\":\"t\",\"code\":null"},
      {"{", true, std::numeric_limits<int32_t>::min(), "{\"code\":-2147483648"},
      {"{", true, std::numeric_limits<int32_t>::max(), "{\"code\":2147483647"},
  };
  for (const auto& c : cases) {
    std::string out = c.before;
    serialize_exit_code_field(out, c.first, c.code);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
}  // namespace halvex
