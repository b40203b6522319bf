// Cost of finding a command by name: hits of every length and misses of the kinds the page can
// send (unknown names of a table length, other lengths, near misses).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lib/dispatcher.h"

namespace {

void BM_Hit(benchmark::State& state) {
  std::vector<std::string> names;
  for (const auto& spec : halvex::command_table()) names.emplace_back(spec.name);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvex::find_command(names[i]));
    if (++i == names.size()) i = 0;
  }
}
BENCHMARK(BM_Hit);

void BM_Miss(benchmark::State& state) {
  const std::vector<std::string> names = {"git_stagx", "Terminal_spawn", "terminal-write", "x",
                                          "plugin:event|listen", "voice_statu", "project_list_dirs"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvex::find_command(names[i]));
    if (++i == names.size()) i = 0;
  }
}
BENCHMARK(BM_Miss);

}  // namespace

BENCHMARK_MAIN();
