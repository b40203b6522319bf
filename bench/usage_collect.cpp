// usage_collect on a large generated tree of session logs: the first call (no state yet: every
// byte is read), a repeat call after about 1 MB was appended to a few logs, and a call that finds
// nothing new (what a caller polling the statistics pays most of the time). The tree comes from
// the same generator the tests use and is checked against the totals it wrote.
//
// Each first call is paired with a plain read of every log on as many threads (no parsing), so
// the ratio between the two holds even when other work shares the machine; CPU time (all
// threads) is reported beside the wall time.
//
//   usage_collect [--mb N] [--files N] [--runs N] [--threads N]
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/usage_log_tree.h"
#include "usage/usage.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Every byte of every log read once, spread over `threads` threads: the floor for a first call.
void read_everything(const std::vector<fs::path>& files, unsigned threads) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::vector<char> buffer(1 << 20);
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      while (::read(fd, buffer.data(), buffer.size()) > 0) {
      }
      ::close(fd);
    }
  };
  std::vector<std::jthread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
}

// Every folder listed and every entry's status looked up once, relative to its open folder: what
// noticing an append to any log costs at the least, and so the floor for a call with nothing new.
size_t stat_everything(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  size_t files = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) {
      files += stat_everything(folder + "/" + entry->d_name);
      continue;
    }
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) ++files;
  }
  ::closedir(dir);
  return files;
}

bool matches(const std::vector<halvex::usage::UsageRow>& rows, const halvex::testing::GeneratedTree& tree) {
  std::map<std::string, halvex::testing::TokenCounts> got;
  for (const auto& r : rows)
    got[r.day + "|" + r.model] = {r.input_tokens, r.output_tokens, r.cache_creation_tokens, r.cache_read_tokens};
  return got == tree.totals;
}

struct Timing {
  double ms = 0;
  double cpu_ms = 0;
};

/** One collect call, timed in wall and CPU time; false (and a message) if its totals are wrong. */
bool timed_collect(const halvex::usage::CollectRequest& request, const halvex::testing::GeneratedTree& tree,
                   const char* which, Timing& timing) {
  double c0 = cpu_ms();
  auto t0 = Clock::now();
  auto rows = halvex::usage::collect(request);
  timing.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  timing.cpu_ms = cpu_ms() - c0;
  if (matches(rows, tree)) return true;
  std::fprintf(stderr, "the %s does not match the generated totals\n", which);
  return false;
}

void print_range(const char* label, const std::vector<double>& v) {
  std::printf("%s%.2f ms (%.2f-%.2f)", label, median(v), *std::min_element(v.begin(), v.end()),
              *std::max_element(v.begin(), v.end()));
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t mb = 500;
  int files = 4000, runs = 7;
  unsigned threads = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--mb")
      mb = std::stoull(argv[i + 1]);
    else if (k == "--files")
      files = std::stoi(argv[i + 1]);
    else if (k == "--runs")
      runs = std::stoi(argv[i + 1]);
    else if (k == "--threads")
      threads = static_cast<unsigned>(std::stoi(argv[i + 1]));
  }
  const int64_t now = halvex::usage::now_seconds();
  const fs::path home = "/tmp/halvex-bench/usage-home-" + std::to_string(mb) + "-" + std::to_string(files);
  const fs::path state = home / "config" / "usage-state.json";
  fs::remove_all(home);
  std::printf("building %llu MB of logs in %d files under %s...\n", (unsigned long long)mb, files, home.c_str());
  halvex::testing::LogTreeGenerator generator({.projects = std::max(1, files / 40),
                                               .files = files,
                                               .bytes = mb * 1'000'000,
                                               .now = now,
                                               .days = 85,
                                               .seed = 1});
  auto tree = generator.generate(home / ".claude" / "projects");
  std::printf("%llu bytes, %llu lines, %llu unique assistant messages\n", (unsigned long long)tree.bytes,
              (unsigned long long)tree.lines, (unsigned long long)tree.messages);
  fs::create_directories(state.parent_path());

  halvex::usage::CollectRequest request{home.string(), state.parent_path(), now, 400u, threads};
  unsigned readers = threads ? threads : std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<double> first, first_cpu, plain, repeat, repeat_cpu;
  for (int run = 0; run <= runs; ++run) {  // run 0 warms the page cache
    auto p0 = Clock::now();
    read_everything(tree.files, readers);
    double plain_ms = std::chrono::duration<double, std::milli>(Clock::now() - p0).count();
    fs::remove(state);
    Timing t;
    if (!timed_collect(request, tree, "first call", t)) return 1;
    if (run > 0) {
      first.push_back(t.ms);
      first_cpu.push_back(t.cpu_ms);
      plain.push_back(plain_ms);
    }
  }
  for (int run = 0; run <= runs; ++run) {
    generator.append(tree, 1'000'000);
    Timing t;
    if (!timed_collect(request, tree, "repeat call", t)) return 1;
    if (run > 0) {
      repeat.push_back(t.ms);
      repeat_cpu.push_back(t.cpu_ms);
    }
  }
  // Nothing appended since the last call: every log is looked at, none has grown. Each call is
  // paired with the bare walk that looks up every log's status, so the ratio holds under load.
  std::vector<double> idle, idle_cpu, walk;
  for (int run = 0; run <= runs * 4; ++run) {
    auto w0 = Clock::now();
    if (stat_everything((home / ".claude" / "projects").string()) != tree.files.size()) {
      std::fprintf(stderr, "the bare walk does not find every log\n");
      return 1;
    }
    double walk_ms = std::chrono::duration<double, std::milli>(Clock::now() - w0).count();
    Timing t;
    if (!timed_collect(request, tree, "call with nothing new", t)) return 1;
    if (run > 0) {
      idle.push_back(t.ms);
      idle_cpu.push_back(t.cpu_ms);
      walk.push_back(walk_ms);
    }
  }
  std::printf("up to %u reader threads, %d runs, medians (min-max)\n", readers, runs);
  print_range("first call:        ", first);
  std::printf(", CPU %.0f ms\n", median(first_cpu));
  print_range("plain read of all: ", plain);
  std::printf("; first call / plain read = %.2f\n", median(first) / median(plain));
  print_range("repeat call after 1 MB appended: ", repeat);
  std::printf(", CPU %.1f ms\n", median(repeat_cpu));
  std::printf("call with nothing new over %zu logs: ", tree.files.size());
  print_range("", idle);
  std::printf(", CPU %.2f ms\n", median(idle_cpu));
  print_range("bare walk with a status lookup per log: ", walk);
  std::printf("; nothing-new call / bare walk = %.2f\n", median(idle) / median(walk));
  fs::remove_all(home);
  return 0;
}
