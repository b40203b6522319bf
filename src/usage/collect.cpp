#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "framework/core/text.h"
#include "usage/log_reader.h"
#include "usage/log_walk.h"
#include "usage/state_store.h"
#include "usage/usage.h"

namespace halvex::usage {
namespace {

constexpr int64_t kDay = 86'400;
constexpr int64_t kRetention = 7'776'000;  // 90 days
constexpr uint32_t kDefaultWindowDays = 60;
constexpr uint32_t kMaxWindowDays = 400;
constexpr unsigned kMaxReaders = 8;

// Counts far beyond any real log must not wrap around: they stop at the limit.
int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return sum;
}

void add(Totals& totals, const std::array<int64_t, 4>& counts) {
  totals.input = saturating_add(totals.input, counts[0]);
  totals.output = saturating_add(totals.output, counts[1]);
  totals.cache_creation = saturating_add(totals.cache_creation, counts[2]);
  totals.cache_read = saturating_add(totals.cache_read, counts[3]);
}

struct LogFile {
  std::string path;               // read through the first path that reached it
  std::optional<uint64_t> size;   // a regular file's size when the walk saw it
  std::vector<std::string> keys;  // every path that reached it, as text (invalid UTF-8 replaced)
  bool shared = false;            // another file's path decodes to one of its keys: read in list order
  bool settled = false;           // not grown, and its cursor is stored under every key already
  LogRead read;
};

// One entry per file: the paths that reach one file (links, hard links) are counted as one log.
std::vector<LogFile> group_logs(std::vector<FoundLog>& found) {
  std::vector<LogFile> logs;
  logs.reserve(found.size());
  std::unordered_map<FileId, size_t, FileIdHash> by_id;
  by_id.reserve(found.size());
  bool any_replaced = false;
  for (FoundLog& log : found) {
    std::string key = utf8_lossy(log.path);
    any_replaced |= key != log.path;
    if (log.id) {
      auto [known, fresh] = by_id.try_emplace(*log.id, logs.size());
      if (!fresh) {
        auto& keys = logs[known->second].keys;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
        continue;
      }
    }
    logs.push_back({std::move(log.path), log.size, {std::move(key)}, false, {}});
  }
  // Different files whose paths decode to the same key share its cursor. Keys decoded without a
  // replacement are the paths themselves, which differ.
  if (!any_replaced) return logs;
  std::unordered_map<std::string_view, size_t> owners;
  for (size_t i = 0; i < logs.size(); ++i)
    for (const std::string& key : logs[i].keys)
      if (auto [owner, fresh] = owners.try_emplace(key, i); !fresh && owner->second != i)
        logs[i].shared = logs[owner->second].shared = true;
  return logs;
}

struct StoredCursor {
  std::optional<uint64_t> furthest;  // the furthest cursor stored under any key of the file
  bool everywhere = false;           // stored under every key, all the same
};

// A path that appeared since (a new link) must not send the file back to its start, hence the
// furthest cursor.
StoredCursor stored_cursor(const LogFile& log, const State& state) {
  StoredCursor cursor{.furthest = std::nullopt, .everywhere = true};
  for (const std::string& key : log.keys) {
    auto stored = state.cursors.find(key);
    if (stored == state.cursors.end()) {
      cursor.everywhere = false;
      continue;
    }
    if (cursor.furthest && *cursor.furthest != stored->second) cursor.everywhere = false;
    cursor.furthest = std::max(cursor.furthest.value_or(0), stored->second);
  }
  return cursor;
}

// Stored under every path, so whichever path the walk meets first next time finds it.
bool store_cursor(const LogFile& log, uint64_t cursor, State& state) {
  bool changed = false;
  for (const std::string& key : log.keys) {
    auto [stored, fresh] = state.cursors.try_emplace(key, cursor);
    if (!fresh && stored->second == cursor) continue;
    stored->second = cursor;
    changed = true;
  }
  return changed;
}

LogRead read_from_cursor(const LogFile& log, const State& state, LogReader& reader) {
  return reader.read(log.path, stored_cursor(log, state).furthest.value_or(0));
}

// Settles the logs that have not grown since the last call (their cursor would be stored again
// unchanged, which the size seen by the walk tells without opening them) and answers the others
// with the bytes each is expected to need.
std::vector<std::pair<size_t, uint64_t>> logs_to_read(std::vector<LogFile>& logs, const State& state) {
  std::vector<std::pair<size_t, uint64_t>> pending;
  for (size_t i = 0; i < logs.size(); ++i) {
    LogFile& log = logs[i];
    if (log.shared) continue;  // read in list order while counting
    auto [stored, everywhere] = stored_cursor(log, state);
    if (stored && log.size == *stored) {
      log.settled = everywhere;
      log.read = LogRead{.ok = true, .cursor = *stored};
      continue;
    }
    uint64_t cursor = stored.value_or(0);
    uint64_t size = log.size.value_or(0);
    pending.emplace_back(i, size >= cursor ? size - cursor : size);
  }
  return pending;
}

// Reads the logs that grew, on several threads; counting happens afterwards in list order, so the
// answer is what one thread reading the files in order would give. Without a set number of
// threads, one reader per 8 MiB to read is used (at most one per core, eight at most): a call
// that finds a few appended lines does not pay for starting threads.
void read_ahead(std::vector<LogFile>& logs, const State& state, unsigned threads) {
  auto pending = logs_to_read(logs, state);
  if (threads == 0) {
    uint64_t bytes = 0;
    for (const auto& [index, expected] : pending) bytes += expected;
    constexpr uint64_t kBytesPerReader = 8 << 20;
    unsigned cores = std::min(kMaxReaders, std::max(1u, std::thread::hardware_concurrency()));
    threads = static_cast<unsigned>(std::clamp<uint64_t>(bytes / kBytesPerReader, 1, cores));
  }
  threads = static_cast<unsigned>(std::clamp<size_t>(threads, 1, std::max<size_t>(pending.size(), 1)));

  std::atomic<size_t> next{0};
  auto work = [&] {
    LogReader reader;
    for (size_t i; (i = next.fetch_add(1)) < pending.size();) {
      LogFile& log = logs[pending[i].first];
      log.read = read_from_cursor(log, state, reader);
    }
  };
  std::vector<std::jthread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
}

struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Answers whether the state changed. Records of days after `latest_day` are passed over for good:
// a clock set far ahead would otherwise leave a bucket that outlives every cut-off.
bool count_logs(std::vector<LogFile>& logs, State& state, std::string_view latest_day) {
  bool changed = false;
  std::unordered_set<std::string_view, KeyHash, std::equal_to<>> seen;  // message keys of this call
  LogReader reader;                                                     // for logs whose key another file shares
  for (LogFile& log : logs) {
    if (log.settled) continue;
    if (log.shared) log.read = read_from_cursor(log, state, reader);
    if (!log.read.ok) continue;  // tried again next time from the old cursor
    for (const LogRecord& record : log.read.records) {
      if (std::string_view(record.bucket).substr(0, latest_day.size()) > latest_day) continue;
      if (!record.key.empty() && !seen.insert(record.key).second) continue;
      auto bucket = state.buckets.find(record.bucket);
      if (bucket == state.buckets.end()) bucket = state.buckets.emplace(record.bucket, Totals{}).first;
      add(bucket->second, record.counts);
      changed = true;
    }
    changed |= store_cursor(log, log.read.cursor, state);
  }
  return changed;
}

// Drops days before the cut-off, after the latest day, and keys that name no calendar day (an
// older version kept such days, and nothing else would ever remove them). Answers whether any
// bucket went.
bool prune(State& state, const std::string& cutoff_day, const std::string& latest_day) {
  return std::erase_if(state.buckets, [&](const auto& entry) {
           size_t bar = entry.first.find('|');
           if (bar == std::string::npos) return true;
           std::string_view day = std::string_view(entry.first).substr(0, bar);
           return day < cutoff_day || day > latest_day || !is_calendar_day(day);
         }) > 0;
}

std::vector<UsageRow> rows_since(const State& state, const std::string& cutoff_day) {
  std::vector<std::pair<const std::string*, const Totals*>> picked;
  for (const auto& [key, totals] : state.buckets) {
    size_t bar = key.find('|');
    if (bar != std::string::npos && std::string_view(key).substr(0, bar) >= cutoff_day)
      picked.emplace_back(&key, &totals);
  }
  // Any order is allowed; day then model reads best.
  std::sort(picked.begin(), picked.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<UsageRow> rows;
  rows.reserve(picked.size());
  for (const auto& [key, totals] : picked) {
    size_t bar = key->find('|');
    std::string model = key->substr(bar + 1);
    double cost = cost_usd(*totals, prices_for(model));
    rows.push_back({key->substr(0, bar), std::move(model), totals->input, totals->output, totals->cache_creation,
                    totals->cache_read, cost});
  }
  return rows;
}

bool usable_home(const std::string& home) {
  return !home.empty() && utf8_lossy(home) == home && !trim_white_space(home).empty();
}

// Calls in one process take turns, so two never count the same lines; the store holds the state
// between them.
struct Collector {
  std::mutex mutex;
  StateStore store;
};

Collector& collector() {
  static Collector instance;
  return instance;
}

}  // namespace

std::vector<UsageRow> collect(const CollectRequest& request) {
  if (!request.home || !usable_home(*request.home)) return {};
  Collector& shared = collector();
  std::lock_guard lock(shared.mutex);

  auto state_path = usage_state_path(request.config_dir);
  bool changed = false;
  State& state = shared.store.load(state_path, changed);

  std::vector<FoundLog> found;
  std::string projects = (std::filesystem::path(*request.home) / ".claude" / "projects").native();
  struct stat st {};
  if (::stat(projects.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk_logs(projects, found, 0);
  std::vector<LogFile> logs = group_logs(found);

  // A day ahead of UTC is still today for a clock east of Greenwich; anything later is not.
  const std::string latest_day = utc_day(request.now + kDay);
  read_ahead(logs, state, request.threads);
  changed |= count_logs(logs, state, latest_day);
  changed |= prune(state, utc_day(request.now - kRetention), latest_day);
  // Nothing new leaves the file alone: with thousands of logs, writing it is most of a call's cost.
  if (state_path && changed) shared.store.save(*state_path);

  uint32_t window = std::clamp<uint32_t>(request.window_days.value_or(kDefaultWindowDays), 1, kMaxWindowDays);
  return rows_since(state, utc_day(request.now - int64_t(window) * kDay));
}

std::optional<std::filesystem::path> usage_state_path(const std::optional<std::filesystem::path>& config_dir) {
  if (!config_dir) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(*config_dir, ec);
  return *config_dir / "usage-state.json";
}

}  // namespace halvex::usage
