// The coding agent's Read and Search on large inputs, against `wc -l` and `grep -rl` on the same
// data.
//
//   build/bench/local_agent_bench [--dir /tmp/halvex-bench-agent] [--rounds 7]
//
// The inputs are generated once under --dir and reused (warm page cache): a 1 GiB text file of
// 80-character lines, and a tree of 30,000 small source files. Variants run round-robin after one
// warm-up round; medians are printed with min and max, and the peak resident memory at the end.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "local_agent/tools.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using halvex::local_agent::AgentMode;
using halvex::local_agent::execute_tool;
using halvex::local_agent::ToolScope;

namespace {

constexpr uint64_t kBigFileBytes = uint64_t{1} << 30;
constexpr int kTreeFiles = 30000;

void make_big_file(const fs::path& path) {
  if (fs::exists(path) && fs::file_size(path) >= kBigFileBytes) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string line(79, 'x');
  line += '\n';
  std::string block;
  for (int i = 0; i < 8192; ++i) block += line;
  for (uint64_t written = 0; written < kBigFileBytes; written += block.size()) out << block;
}

void make_tree(const fs::path& root) {
  const fs::path stamp = root.string() + ".complete";
  if (fs::exists(stamp)) return;
  fs::remove_all(root);
  for (int i = 0; i < kTreeFiles; ++i) {
    fs::path dir = root / ("m" + std::to_string(i / 1000)) / ("d" + std::to_string(i / 100 % 10));
    fs::create_directories(dir);
    std::ofstream(dir / ("file" + std::to_string(i) + ".ts"))
        << "export function f" << i << "(a: number): number {\n  return a + " << i << ";\n}\n";
  }
  std::ofstream(stamp) << "";
}

double run_ms(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/tmp/halvex-bench-agent";
  int rounds = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--dir") dir = argv[i + 1];
    if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  fs::create_directories(dir);
  make_big_file(fs::path(dir) / "big.log");
  make_tree(fs::path(dir) / "tree");

  const ToolScope project{dir, AgentMode::Full, ""};
  const ToolScope tree{dir + "/tree", AgentMode::Full, ""};
  struct Variant {
    std::string name;
    std::function<void()> work;
  };
  const std::vector<Variant> variants = {
      {"Read big.log, first page",
       [&] {
         execute_tool(project, "Read", {{"file_path", "big.log"}});
       }},
      {"Read big.log, last page",
       [&] {
         execute_tool(project, "Read", {{"file_path", "big.log"}, {"start_line", kBigFileBytes / 80}});
       }},
      {"wc -l big.log", [&] { shell("wc -l " + dir + "/big.log > /dev/null"); }},
      {"Search tree, no match (20,000-entry budget)",
       [&] {
         execute_tool(tree, "Search", {{"pattern", "no such text"}});
       }},
      {"grep -rli tree, no match (whole tree)",
       [&] { shell("grep -rli 'no such text' " + dir + "/tree > /dev/null || true"); }},
  };
  std::vector<std::vector<double>> samples(variants.size());
  for (int round = 0; round <= rounds; ++round)
    for (size_t v = 0; v < variants.size(); ++v) {
      double ms = run_ms(variants[v].work);
      if (round > 0) samples[v].push_back(ms);  // round 0 warms the caches
    }
  for (size_t v = 0; v < variants.size(); ++v) {
    auto& s = samples[v];
    std::sort(s.begin(), s.end());
    std::printf("%-48s median %8.1f ms  (%.1f-%.1f)\n", variants[v].name.c_str(), s[s.size() / 2], s.front(), s.back());
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory of this process: %ld MiB\n", usage.ru_maxrss / 1024);
}
