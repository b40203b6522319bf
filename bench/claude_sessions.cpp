// claude_sessions_exist against a large conversation-log folder: 50 ids (half of them with a
// log, half without, so every project folder is tried for those) in a tree of 20,000 logs.
//
//   claude_sessions [--logs N] [--projects N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/claude_sessions.h"

namespace {

// The text depends on n alone, so logs written by an earlier run are found again under the same
// names. The multiplier is odd and the product wraps at 32 bits, so different n give different
// first groups. For n = 1 the result is 9e3779b1-0001-4001-8000-000000009e37, 36 characters that
// fit the buffer with their terminator.
std::string uuid(unsigned n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-8%03x-%012x", n * 2654435761u, n & 0xffff, n & 0xfff,
                (n >> 4) & 0xfff, n * 40503u);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  int logs = 20000, projects = 100, runs = 21;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--logs")
      logs = std::stoi(argv[i + 1]);
    else if (k == "--projects")
      projects = std::stoi(argv[i + 1]);
    else if (k == "--runs")
      runs = std::stoi(argv[i + 1]);
  }
  // Both counts are part of the folder name, so each tree size is built once and kept apart from
  // the others.
  const std::filesystem::path home =
      "/tmp/halvex-bench/claude-home-" + std::to_string(logs) + "-" + std::to_string(projects);
  const auto root = home / ".claude/projects";
  // The marker is written after the last log, so a build that was interrupted runs again and
  // rewrites the same files.
  if (!std::filesystem::exists(root / "done")) {
    std::printf("building %d logs in %d project folders under %s...\n", logs, projects, home.c_str());
    for (int i = 0; i < logs; ++i) {
      auto dir = root / ("-home-user-project-" + std::to_string(i % projects));
      std::filesystem::create_directories(dir);
      std::ofstream(dir / (uuid(i) + ".jsonl")) << "{}\n";
    }
    std::ofstream(root / "done") << "";
  }
  std::vector<std::string> ids;
  // With 20,000 logs the step is 800, giving numbers 0, 800, ... 19,200, all below the log count.
  for (int i = 0; i < 25; ++i) ids.push_back(uuid(i * (logs / 25)));  // present
  // Numbers 21,000 to 21,024 at the default size, past the last log written.
  for (int i = 0; i < 25; ++i) ids.push_back(uuid(logs + 1000 + i));  // absent
  const halvex::cli::Environment env(halvex::cli::Environment::Vars{{"HOME", home.string()}});

  std::vector<double> ms;
  size_t found = 0;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    found = halvex::cli::claude_sessions_exist(ids, env).size();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("claude_sessions_exist: %zu ids, %d logs in %d folders: found %zu; median %.2f ms (min %.2f, max %.2f)\n",
              ids.size(), logs, projects, found, ms[ms.size() / 2], ms.front(), ms.back());
  return 0;
}
