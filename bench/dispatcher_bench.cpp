// Cost of finding a command by name: hits of every length and misses of the kinds the page can
// send (unknown names of a table length, other lengths, near misses); the whole way of a
// synchronous command through its binder and the catch-all; and the bridge's nesting scan that
// runs over every argument text before it is parsed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/json_read.h"
#include "framework/core/main_queue.h"
#include "framework/core/runtime.h"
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
  const std::vector<std::string> names = {"git_stagx",           "Terminal_spawn", "terminal-write",   "x",
                                          "plugin:event|listen", "voice_statu",    "project_list_dirs"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvex::find_command(names[i]));
    if (++i == names.size()) i = 0;
  }
}
BENCHMARK(BM_Miss);

class CountingResponder final : public halvex::Responder {
 public:
  void resolve(halvex::ordered_json value) override { benchmark::DoNotOptimize(value); }
  void reject(std::string error) override { benchmark::DoNotOptimize(error); }
  void resolve_bytes(std::vector<uint8_t>) override {}
  bool settled() const override { return false; }
};

// path_exists {path}: name lookup, the key read with its type check, the body (one stat) and the
// answer, all inside the catch-all.
void BM_BoundSyncCommand(benchmark::State& state) {
  halvex::AppContext app({.identifier = "com.halvex.desktop.bench",
                          .deliver = {},
                          .main_queue = std::make_shared<halvex::MainQueue>([] {}),
                          .runtime = std::make_shared<halvex::Runtime>(1)});
  halvex::InvokeRequest request;
  request.command = "path_exists";
  request.args = {{"path", "/"}};
  request.responder = std::make_shared<CountingResponder>();
  for (auto _ : state) benchmark::DoNotOptimize(halvex::dispatch_command(app, request));
}
BENCHMARK(BM_BoundSyncCommand);

// One MiB of argument text (a long string with escapes inside a shallow record).
void BM_NestingScanPerMiB(benchmark::State& state) {
  std::string text = R"({"path":"/p","contents":")";
  const std::string line = R"(line \"quoted\" [not a bracket] {nor this}\n)";
  while (text.size() < (1u << 20)) text += line;
  text += R"("})";
  for (auto _ : state) benchmark::DoNotOptimize(halvex::json_nesting_exceeds(text, 128));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NestingScanPerMiB);

}  // namespace

BENCHMARK_MAIN();
