// Day buckets, the price table and the cost estimate.
#include <gtest/gtest.h>

#include "usage/usage.h"

namespace halvex::usage {
namespace {

TEST(UsageRows, UtcDay) {
  struct Case {
    int64_t seconds;
    const char* day;
  } cases[] = {
      {0, "1970-01-01"},
      {86'399, "1970-01-01"},
      {86'400, "1970-01-02"},
      {-1, "1969-12-31"},
      {-86'400, "1969-12-31"},
      {-86'401, "1969-12-30"},
      {951'782'400, "2000-02-29"},
      {1'709'164'800, "2024-02-29"},
      {1'742'040'000, "2025-03-15"},
      {1'742'040'000 - 7'776'000, "2024-12-15"},  // the retention cut-off of that day
      {1'742'083'199, "2025-03-15"},
      {4'102'444'800, "2100-01-01"},
      {253'402'300'799, "9999-12-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_day(c.seconds), c.day) << c.seconds;
}

TEST(UsageRows, PricesByModelName) {
  struct Case {
    const char* model;
    Prices prices;
  } cases[] = {
      {"claude-opus-4-1-20250805", {5, 25, 6.25, 0.5}},
      {"Claude-OPUS-4", {5, 25, 6.25, 0.5}},
      {"claude-3-5-haiku-20241022", {1, 5, 1.25, 0.1}},
      {"HAIKU", {1, 5, 1.25, 0.1}},
      {"opus-haiku", {5, 25, 6.25, 0.5}},  // the first match wins
      {"claude-sonnet-4-5", {3, 15, 3.75, 0.3}},
      {"", {3, 15, 3.75, 0.3}},
      {"\xC3\x93PUS", {3, 15, 3.75, 0.3}},  // only ASCII letters are lowered
  };
  for (const auto& c : cases) {
    Prices p = prices_for(c.model);
    EXPECT_EQ(p.input, c.prices.input) << c.model;
    EXPECT_EQ(p.output, c.prices.output) << c.model;
    EXPECT_EQ(p.cache_write, c.prices.cache_write) << c.model;
    EXPECT_EQ(p.cache_read, c.prices.cache_read) << c.model;
  }
}

TEST(UsageRows, CostInUsd) {
  struct Case {
    Totals totals;
    const char* model;
    double cost;
  } cases[] = {
      {{2'000'000, 0, 0, 2'000'000}, "claude-sonnet-4-5", 6.6},
      {{1'000'000, 1'000'000, 0, 0}, "claude-3-5-haiku-20241022", 6.0},
      {{10, 0, 0, 0}, "Claude-OPUS-4", 0.00005},
      {{101, 201, 1000, 10000}, "claude-opus-4-1-20250805", 0.01678},
      {{-2, 10, 0, 0}, "claude-sonnet-4-5", 0.000144},
      {{0, 0, 0, 1'000'000}, "claude-3-5-haiku", 0.1},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(cost_usd(c.totals, prices_for(c.model)), c.cost, 1e-12 * std::max(1.0, c.cost)) << c.model;
}

TEST(UsageRows, RowJsonKeepsItsKeyOrder) {
  UsageRow row{"2025-03-15", "claude-opus", 1, 2, 3, 4, 0.5};
  EXPECT_EQ(
      to_json(std::vector<UsageRow>{row}).dump(),
      R"([{"day":"2025-03-15","model":"claude-opus","inputTokens":1,"outputTokens":2,"cacheCreationTokens":3,"cacheReadTokens":4,"costUsd":0.5}])");
}

}  // namespace
}  // namespace halvex::usage
