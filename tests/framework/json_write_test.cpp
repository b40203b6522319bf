#include "framework/core/json_write.h"

#include <gtest/gtest.h>

#include <limits>

using namespace halvex;

TEST(ExitCodeJson, ANumberOrNull) {
  struct Case {
    std::optional<int32_t> code;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {std::nullopt, "null"},
      {3, "3"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
      {std::numeric_limits<int32_t>::max(), "2147483647"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json_text(exit_code_json(c.code)), c.expected);
}

TEST(JsonWrite, ObjectsKeepTheirKeyOrder) {
  nlohmann::ordered_json record;
  record["id"] = "t1";
  record["code"] = exit_code_json(std::nullopt);
  record["nested"] = {{"z", 1}, {"a", "caf\xE9"}};
  EXPECT_EQ(to_json_text(record), "{\"id\":\"t1\",\"code\":null,\"nested\":{\"z\":1,\"a\":\"caf\xEF\xBF\xBD\"}}");
}
