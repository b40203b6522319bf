#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "framework/core/atomic_file.h"
#include "framework/core/text.h"
#include "usage/log_reader.h"
#include "usage/state_file.h"
#include "usage/usage.h"

namespace halvex::usage {
namespace {

constexpr int64_t kDay = 86'400;
constexpr int64_t kRetention = 7'776'000;  // 90 days
constexpr uint32_t kDefaultWindowDays = 60;
constexpr uint32_t kMaxWindowDays = 400;
constexpr int kMaxDepth = 4;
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

State load_state(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  auto text = read_whole_file(*path);
  if (!text) return {};
  return parse_state(*text).value_or(State{});
}

// Written beside the target and renamed over it, so a reader never sees half a file. A state
// that can't be saved is lost; the next call recounts from the old cursors.
void save_state(const std::filesystem::path& path, const State& state) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  std::string text = serialize_state(state);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
}

struct FoundLog {
  std::string path;
  std::optional<uint64_t> size;
};

// The folder walk behind walk_jsonl_files. It also notes each regular log's size, looked up
// relative to its open folder, which is much cheaper than a lookup of the whole path later.
void walk_logs(const std::string& folder, std::vector<FoundLog>& found, int depth) {
  if (depth > kMaxDepth) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  const size_t base = path.size();
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    path.resize(base);
    path += name;
    struct stat st {};
    bool known = false;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {  // links are followed
      known = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0;
      is_folder = known && S_ISDIR(st.st_mode);
    }
    if (is_folder) {
      walk_logs(path, found, depth + 1);
    } else if (name.size() > 6 && name.ends_with(".jsonl")) {  // ".jsonl" alone has no extension
      if (!known) known = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0;
      std::optional<uint64_t> size;
      if (known && S_ISREG(st.st_mode)) size = uint64_t(st.st_size);
      found.push_back({path, size});
    }
  }
  ::closedir(dir);
}

struct LogFile {
  std::string path;
  std::optional<uint64_t> size;  // a regular file's size when the walk saw it
  std::string key;               // the path as text, invalid UTF-8 replaced
  bool shared = false;           // another path decodes to the same key: read in list order, not ahead
  LogRead read;
};

LogRead read_from_cursor(const LogFile& log, const State& state, LogReader& reader) {
  auto stored = state.cursors.find(log.key);
  return reader.read(log.path, stored == state.cursors.end() ? 0 : stored->second);
}

// Settles the logs that have not grown since the last call (their cursor would be stored again
// unchanged, which the size seen by the walk tells without opening them) and answers the others
// with the bytes each is expected to need.
std::vector<std::pair<size_t, uint64_t>> logs_to_read(std::vector<LogFile>& logs, const State& state) {
  std::vector<std::pair<size_t, uint64_t>> pending;
  for (size_t i = 0; i < logs.size(); ++i) {
    LogFile& log = logs[i];
    if (log.shared) continue;  // read in list order while counting
    auto stored = state.cursors.find(log.key);
    uint64_t cursor = stored == state.cursors.end() ? 0 : stored->second;
    if (stored != state.cursors.end() && log.size == cursor) {
      log.read = LogRead{.ok = true, .cursor = cursor};
      continue;
    }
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

void count_logs(std::vector<LogFile>& logs, State& state) {
  std::unordered_set<std::string_view, KeyHash, std::equal_to<>> seen;  // message keys of this call
  LogReader reader;                                                     // for logs whose key another path shares
  for (LogFile& log : logs) {
    if (log.shared) log.read = read_from_cursor(log, state, reader);
    if (!log.read.ok) continue;  // tried again next time from the old cursor
    for (const LogRecord& record : log.read.records) {
      if (!record.key.empty() && !seen.insert(record.key).second) continue;
      auto bucket = state.buckets.find(record.bucket);
      if (bucket == state.buckets.end()) bucket = state.buckets.emplace(record.bucket, Totals{}).first;
      add(bucket->second, record.counts);
    }
    state.cursors[log.key] = log.read.cursor;
  }
}

// Days before the cut-off, and keys that name no day, are dropped.
void prune(State& state, const std::string& cutoff_day) {
  std::erase_if(state.buckets, [&](const auto& entry) {
    size_t bar = entry.first.find('|');
    return bar == std::string::npos || std::string_view(entry.first).substr(0, bar) < cutoff_day;
  });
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

std::mutex& collect_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::vector<UsageRow> collect(const CollectRequest& request) {
  if (!request.home || !usable_home(*request.home)) return {};
  std::lock_guard lock(collect_mutex());

  auto state_path = usage_state_path(request.config_dir);
  State state = load_state(state_path);

  std::vector<FoundLog> found;
  std::string projects = (std::filesystem::path(*request.home) / ".claude" / "projects").native();
  struct stat st {};
  if (::stat(projects.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk_logs(projects, found, 0);

  std::vector<LogFile> logs(found.size());
  std::unordered_set<std::string_view> keys;
  for (size_t i = 0; i < found.size(); ++i) {
    logs[i].path = std::move(found[i].path);
    logs[i].size = found[i].size;
    logs[i].key = utf8_lossy(logs[i].path);
  }
  for (size_t i = 0; i < logs.size(); ++i)
    if (!keys.insert(logs[i].key).second)
      for (auto& other : logs)
        if (other.key == logs[i].key) other.shared = true;

  read_ahead(logs, state, request.threads);
  count_logs(logs, state);

  prune(state, utc_day(request.now - kRetention));
  if (state_path) save_state(*state_path, state);

  uint32_t window = std::clamp<uint32_t>(request.window_days.value_or(kDefaultWindowDays), 1, kMaxWindowDays);
  return rows_since(state, utc_day(request.now - int64_t(window) * kDay));
}

std::optional<std::filesystem::path> usage_state_path(const std::optional<std::filesystem::path>& config_dir) {
  if (!config_dir) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(*config_dir, ec);
  return *config_dir / "usage-state.json";
}

void walk_jsonl_files(const std::string& folder, std::vector<std::string>& files, int depth) {
  std::vector<FoundLog> found;
  walk_logs(folder, found, depth);
  for (auto& log : found) files.push_back(std::move(log.path));
}

}  // namespace halvex::usage
