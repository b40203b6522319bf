// The answer rows: dates, the price table and the cost estimate.
#include <chrono>
#include <cstdio>

#include "usage/usage.h"

namespace halvex::usage {

nlohmann::ordered_json to_json(const UsageRow& row) {
  return nlohmann::ordered_json{{"day", row.day},
                                {"model", row.model},
                                {"inputTokens", row.input_tokens},
                                {"outputTokens", row.output_tokens},
                                {"cacheCreationTokens", row.cache_creation_tokens},
                                {"cacheReadTokens", row.cache_read_tokens},
                                {"costUsd", row.cost_usd}};
}

nlohmann::ordered_json to_json(const std::vector<UsageRow>& rows) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& row : rows) out.push_back(to_json(row));
  return out;
}

// Looks for a family word anywhere in the model name, ignoring ASCII case. "opus" is tested first
// and wins if both words occur; a name with neither gets the last set, so an unknown model is
// still priced. Prices are per million tokens, matching the divisor in cost_usd.
Prices prices_for(std::string_view model) {
  std::string lower(model);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.find("opus") != std::string::npos) return {5, 25, 6.25, 0.5};
  if (lower.find("haiku") != std::string::npos) return {1, 5, 1.25, 0.1};
  return {3, 15, 3.75, 0.3};
}

// Counts become double before multiplying, so the products cannot overflow an integer. At an input
// price of 3, 2,000,000 input tokens add 6,000,000 / 1,000,000 = 6 dollars.
double cost_usd(const Totals& t, const Prices& p) {
  return (double(t.input) * p.input + double(t.output) * p.output + double(t.cache_creation) * p.cache_write +
          double(t.cache_read) * p.cache_read) /
         1'000'000.0;
}

std::string utc_day(int64_t seconds) {
  using namespace std::chrono;
  // Division rounds toward zero, so a negative remainder takes off one more day: -1 gives 0 - 1 =
  // -1, or 1969-12-31, while -86,400 divides evenly and stays -1.
  int64_t days = seconds / 86'400 - (seconds % 86'400 < 0 ? 1 : 0);  // floor
  year_month_day date{sys_days{std::chrono::days{days}}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
  return text;
}

bool is_calendar_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int value[3] = {0, 0, 0};
  size_t part = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) {
      ++part;
      continue;
    }
    if (text[i] < '0' || text[i] > '9') return false;
    value[part] = value[part] * 10 + (text[i] - '0');
  }
  using namespace std::chrono;
  // The digit check still lets through 2023-02-29 or month 13; ok() applies month lengths and leap
  // years.
  return year_month_day{year{value[0]}, month{unsigned(value[1])}, day{unsigned(value[2])}}.ok();
}

int64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : secs;
}

}  // namespace halvex::usage
