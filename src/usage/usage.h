#pragma once
// Daily token totals per model, with an estimated cost, gathered from the `claude` CLI's session
// logs (~/.claude/projects/**/*.jsonl). Each log is read incrementally from a remembered byte
// offset; the running totals and offsets live in a small state file in the app config folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvex::usage {

// Token totals of one day and model.
struct Totals {
  int64_t input = 0;
  int64_t output = 0;
  int64_t cache_creation = 0;
  int64_t cache_read = 0;
};

// One element of the answer.
struct UsageRow {
  std::string day;  // YYYY-MM-DD
  std::string model;
  int64_t input_tokens = 0;
  int64_t output_tokens = 0;
  int64_t cache_creation_tokens = 0;
  int64_t cache_read_tokens = 0;
  double cost_usd = 0;
};
nlohmann::ordered_json to_json(const UsageRow& row);
nlohmann::ordered_json to_json(const std::vector<UsageRow>& rows);

// US dollars per million tokens.
struct Prices {
  double input, output, cache_write, cache_read;
};
// Chosen by the model name with ASCII letters lowered: opus, haiku, else the default.
Prices prices_for(std::string_view model);
double cost_usd(const Totals& totals, const Prices& prices);

// The UTC calendar date of `seconds` since the epoch, written YYYY-MM-DD.
std::string utc_day(int64_t seconds);

// Whether `text` is a date written YYYY-MM-DD that the calendar has (no 2025-02-30, no 9999-99-99).
bool is_calendar_day(std::string_view text);

// The wall clock in whole seconds since the epoch (0 before 1970).
int64_t now_seconds();

struct CollectRequest {
  std::optional<std::string> home;                  // the HOME value; absent when unset
  std::optional<std::filesystem::path> config_dir;  // holds usage-state.json; absent when unknown
  int64_t now = 0;                                  // seconds since the epoch
  std::optional<uint32_t> window_days;              // absent: the default window
  unsigned threads = 0;  // log readers; 0: one per 8 MiB to read, one per core at most (8 at most)
};

// Reads the logs appended since the last call, updates the state (saved only when it changed),
// and answers the rows of the last `window_days` days. A log file counts once, whatever paths
// reach it. Never fails: unreadable logs are retried next time, a broken state file is replaced.
// Calls in one process are serialised, so two never count the same lines.
std::vector<UsageRow> collect(const CollectRequest& request);

// config_dir/usage-state.json, creating the folder (a failure is ignored); absent without a folder.
std::optional<std::filesystem::path> usage_state_path(const std::optional<std::filesystem::path>& config_dir);

// Appends the paths of the ".jsonl" files in `folder` and, from depth 0, up to four folders below
// it, in the order the file system lists them; folder links are followed, but never back into a
// folder the path already passes through.
void walk_jsonl_files(const std::string& folder, std::vector<std::string>& files, int depth);

}  // namespace halvex::usage
