// usage_collect on a large generated tree of session logs: the first call (no state yet: every
// byte is read) and a repeat call after about 1 MB was appended to a few logs. The tree comes
// from the same generator the tests use and is checked against the totals it wrote.
//
//   usage_collect [--mb N] [--files N] [--runs N] [--threads N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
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

bool matches(const std::vector<halvex::usage::UsageRow>& rows, const halvex::testing::GeneratedTree& tree) {
  std::map<std::string, halvex::testing::TokenCounts> got;
  for (const auto& r : rows)
    got[r.day + "|" + r.model] = {r.input_tokens, r.output_tokens, r.cache_creation_tokens, r.cache_read_tokens};
  return got == tree.totals;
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
  std::vector<double> first, repeat;
  for (int run = 0; run <= runs; ++run) {  // run 0 warms the page cache
    fs::remove(state);
    auto t0 = Clock::now();
    auto rows = halvex::usage::collect(request);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!matches(rows, tree)) {
      std::fprintf(stderr, "the first call does not match the generated totals\n");
      return 1;
    }
    if (run > 0) first.push_back(ms);
  }
  for (int run = 0; run <= runs; ++run) {
    generator.append(tree, 1'000'000);
    auto t0 = Clock::now();
    auto rows = halvex::usage::collect(request);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!matches(rows, tree)) {
      std::fprintf(stderr, "the repeat call does not match the generated totals\n");
      return 1;
    }
    if (run > 0) repeat.push_back(ms);
  }
  std::printf("first call:  median %.1f ms (min %.1f, max %.1f) over %d runs\n", median(first),
              *std::min_element(first.begin(), first.end()), *std::max_element(first.begin(), first.end()), runs);
  std::printf("repeat call after 1 MB appended: median %.2f ms (min %.2f, max %.2f) over %d runs\n", median(repeat),
              *std::min_element(repeat.begin(), repeat.end()), *std::max_element(repeat.begin(), repeat.end()), runs);
  fs::remove_all(home);
  return 0;
}
