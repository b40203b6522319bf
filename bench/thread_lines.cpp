// Stream-JSON line handling of thread runs, measured through the real runner:
//  1. throughput: a child writes a file of stream-JSON lines to its standard output; the runner
//     reads, checks and wraps every line into its "thread://event" payload. Compared with a bare
//     reader of the same pipe (8 KiB reads, nothing else).
//  2. concurrency: 8 runs of the stand-in `claude` emit 10,000 lines each at once; every line must
//     arrive, in each run's own order.
// Usage: thread_lines [--mb N] [--rounds N] [--fake PATH]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/process.h"
#include "thread/claude_run.h"
#include "thread/thread_run.h"

using namespace halvex;
using namespace halvex::thread;
using Clock = std::chrono::steady_clock;

namespace {

// A sink like the application's: payloads are handed to a queue that another thread drains.
struct Sink {
  std::mutex mutex;
  std::condition_variable changed;
  size_t events = 0;
  size_t bytes = 0;
  std::map<std::string, std::vector<std::string>> done;  // run id -> done payload
  std::vector<std::string> payloads;                     // kept only when asked
  bool keep = false;

  RunHost host(std::shared_ptr<ThreadRuns> runs) {
    return {std::move(runs), [this](std::string payload) {
              std::lock_guard lock(mutex);
              ++events;
              bytes += payload.size();
              if (payload.find("\"kind\":\"done\"") != std::string::npos) {
                auto id = nlohmann::json::parse(payload)["runId"].get<std::string>();
                done[id].push_back(payload);
                changed.notify_all();
              } else if (keep) {
                payloads.push_back(std::move(payload));
              }
            }};
  }
  void wait_done(size_t runs) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return done.size() >= runs; });
  }
};

std::string make_lines_file(size_t megabytes) {
  auto path = std::filesystem::temp_directory_path() / ("halvex-bench-lines-" + std::to_string(megabytes) + ".jsonl");
  if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= megabytes << 20) return path;
  std::ofstream out(path, std::ios::binary);
  size_t written = 0;
  for (size_t i = 0; written < megabytes << 20; ++i) {
    // A mix of the CLI's line shapes: short tool results, mid-size text, long tool input.
    std::string text(i % 3 == 0 ? 120 : i % 3 == 1 ? 900 : 4000, 'a' + static_cast<char>(i % 26));
    std::string line =
        i % 3 == 0
            ? R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_)" +
                  std::to_string(i) + R"(","content":")" + text + R"(","is_error":false}]},"session_id":"s"})"
            : R"({"type":"assistant","message":{"id":"msg_)" + std::to_string(i) +
                  R"(","content":[{"type":"text","text":"caf\u00e9 \"quoted\" )" + text + R"("}]},"session_id":"s"})";
    out << line << '\n';
    written += line.size() + 1;
  }
  return path;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// MB/s of the runner reading `file` from a child's standard output.
double runner_rate(const std::string& file, size_t file_bytes, int round) {
  Sink sink;
  auto runs = std::make_shared<ThreadRuns>();
  auto entry = std::make_shared<ThreadRunEntry>();
  std::string id = "bench-" + std::to_string(round);
  runs->try_register(id, entry);
  auto start = Clock::now();
  cli::HeadlessRunRequest request{
      .env = cli::Environment(cli::Environment::Vars{{"HALVEX_CLAUDE_BIN", "/bin/cat"}}), .args = {file}, .cwd = "/"};
  auto started = start_claude_run(sink.host(runs), id, entry, std::move(request));
  if (!started) {
    std::fprintf(stderr, "launch failed: %s\n", started.error().c_str());
    std::exit(1);
  }
  sink.wait_done(1);
  double secs = seconds_since(start);
  return file_bytes / 1e6 / secs;
}

// MB/s of a reader that only reads the same pipe.
double bare_rate(const std::string& file, size_t file_bytes) {
  SpawnOptions options;
  options.argv = {"/bin/cat", file};
  options.stdout_mode = Stdio::Pipe;
  auto start = Clock::now();
  auto child = spawn_process(options);
  int fd = child->stdout_fd();
  char buffer[8192];
  size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<size_t>(n);
  child->wait_for(std::nullopt);
  double secs = seconds_since(start);
  if (total != file_bytes) std::fprintf(stderr, "bare reader got %zu of %zu bytes\n", total, file_bytes);
  return file_bytes / 1e6 / secs;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void concurrency(const std::string& fake) {
  setenv("HALVEX_CLAUDE_BIN", fake.c_str(), 1);
  setenv("FAKE_CLAUDE_LINES", "10000", 1);
  Sink sink;
  sink.keep = true;
  auto runs = std::make_shared<ThreadRuns>();
  auto folder = std::filesystem::temp_directory_path();
  auto start = Clock::now();
  for (int r = 0; r < 8; ++r) {
    ThreadRunArgs args{.run_id = "flood-" + std::to_string(r), .cwd = folder.string(), .prompt = "fake-claude: flood"};
    auto started = start_thread_run(sink.host(runs), args, cli::Environment::current());
    if (!started) {
      std::fprintf(stderr, "run %d refused: %s\n", r, started.error().c_str());
      std::exit(1);
    }
  }
  sink.wait_done(8);
  double secs = seconds_since(start);
  // Per run: "line 1" .. "line 10000" in order, then the result, then one done event.
  std::map<std::string, int> next;
  bool in_order = true;
  for (const auto& payload : sink.payloads) {
    auto event = nlohmann::json::parse(payload);
    auto id = event["runId"].get<std::string>();
    if (event["line"]["type"] != "assistant") continue;
    auto text = event["line"]["message"]["content"][0]["text"].get<std::string>();
    int n = std::stoi(text.substr(5));
    if (n != ++next[id]) in_order = false;
  }
  bool complete = next.size() == 8;
  for (const auto& [id, count] : next) complete = complete && count == 10000;
  for (const auto& [id, done] : sink.done)
    complete = complete && done.size() == 1 && done[0].find("\"ok\":true") != std::string::npos;
  std::printf("8 concurrent runs x 10,000 lines: %zu events in %.2f s, complete: %s, per-run order: %s\n", sink.events,
              secs, complete ? "yes" : "NO", in_order ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = 256;
  int rounds = 5;
  std::string fake = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/fakebin/claude";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--mb")
      mb = std::stoul(argv[i + 1]);
    else if (flag == "--rounds")
      rounds = std::stoi(argv[i + 1]);
    else if (flag == "--fake")
      fake = argv[i + 1];
  }
  auto file = make_lines_file(mb);
  size_t bytes = std::filesystem::file_size(file);
  std::vector<double> runner, bare;
  for (int r = 0; r < rounds; ++r) {
    bare.push_back(bare_rate(file, bytes));
    runner.push_back(runner_rate(file, bytes, r));
  }
  double run_mb = median(runner), bare_mb = median(bare);
  std::printf(
      "stream-JSON lines, %.0f MB file, median of %d rounds: runner %.0f MB/s, bare pipe reader %.0f MB/s "
      "(runner at %.0f%% of bare)\n",
      bytes / 1e6, rounds, run_mb, bare_mb, 100.0 * run_mb / bare_mb);
  concurrency(fake);
  return 0;
}
