#include "cli/cli_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "cli/search_path.h"
#include "framework/core/process.h"
#include "framework/core/text.h"

namespace halvex::cli {
namespace {

bool is_probe_id(const std::string& id) {
  for (unsigned char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// More than any version text needs; the rest is read and dropped so the child never blocks.
constexpr size_t kMaxOutput = 1 << 20;
// Once the program itself has ended, a descendant that kept its output open gets this long.
constexpr std::chrono::milliseconds kDrainAfterExit{200};

// Runs `program --version`. Output is read while the program runs, so a long text cannot fill
// the pipe and stall it; a program still running at the time limit is killed with everything it
// started.
std::optional<std::string> run_version(const std::string& program, const Environment& env, const ProbeLimits& limits) {
  SpawnOptions options;
  options.argv = {program, "--version"};
  options.clear_env = true;
  for (const auto& [k, v] : env.vars()) options.env_set.emplace_back(k, v);
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Null;
  options.new_session = true;
  auto spawned = spawn_process(options);
  if (!spawned) return std::nullopt;
  ChildProcess child = std::move(*spawned);
  int out = child.take_stdout();
  ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
  const auto started = std::chrono::steady_clock::now();

  std::string output;
  bool eof = false;
  auto read_available = [&] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(out, buf, sizeof buf);
      if (n > 0) {
        if (output.size() < kMaxOutput) output.append(buf, std::min<size_t>(n, kMaxOutput - output.size()));
        continue;
      }
      if (n == 0)
        eof = true;
      else if (errno == EINTR)
        continue;
      else if (errno != EAGAIN)
        eof = true;
      return;
    }
  };

  bool ended = false;
  for (;;) {
    auto status = child.try_wait();
    if (status) {
      ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() - started > limits.time_limit) break;
    if (!eof) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(limits.poll_interval.count())) > 0) read_available();
    } else {
      std::this_thread::sleep_for(limits.poll_interval);
    }
  }
  if (!ended) {
    child.signal(SIGKILL, /*group=*/true);
    child.wait_for(std::nullopt);
    ::close(out);
    return std::nullopt;
  }
  const auto drain_until = std::chrono::steady_clock::now() + kDrainAfterExit;
  while (!eof) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drain_until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    read_available();
  }
  ::close(out);
  if (output.size() >= kMaxOutput) output.resize(utf8_complete_prefix(output));
  return output;
}

}  // namespace

nlohmann::ordered_json to_json(const CliProbeResult& r) {
  return {{"id", r.id},
          {"found", r.found},
          {"path", r.path ? nlohmann::ordered_json(*r.path) : nlohmann::ordered_json(nullptr)},
          {"version", r.version ? nlohmann::ordered_json(*r.version) : nlohmann::ordered_json(nullptr)}};
}

std::optional<std::string> version_line(std::string_view output) {
  if (utf8_lossy(output) != output) return std::nullopt;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto trimmed = trim_white_space(line);
    if (trimmed.empty()) continue;
    // Cut after 80 characters, never inside one.
    size_t bytes = 0;
    for (int chars = 0; bytes < trimmed.size() && chars < 80; ++chars) {
      ++bytes;
      while (bytes < trimmed.size() && (static_cast<unsigned char>(trimmed[bytes]) & 0xC0) == 0x80) ++bytes;
    }
    return std::string(trimmed.substr(0, bytes));
  }
  return std::nullopt;
}

CliProbeResult probe_cli(const std::string& id, bool with_version, const Environment& env, const ProbeLimits& limits) {
  CliProbeResult result{id, false, std::nullopt, std::nullopt};
  // Execute permission plays no part: the file is reported as it is found.
  if (auto found = find_program(id, cli_search_path(env), ProgramLookup::AnyRegularFile)) {
    result.found = true;
    result.path = utf8_lossy(*found);
    if (with_version)
      if (auto output = run_version(*found, env, limits)) result.version = version_line(*output);
  }
  return result;
}

std::vector<CliProbeResult> cli_probe(const std::vector<std::string>& ids, bool with_version, const Environment& env,
                                      const ProbeLimits& limits) {
  struct Job {
    std::optional<CliProbeResult> result;
    std::thread thread;
  };
  std::vector<Job> jobs;
  jobs.reserve(ids.size());
  for (const auto& id : ids) {
    if (!is_probe_id(id)) continue;
    auto& job = jobs.emplace_back();
    try {
      job.thread = std::thread(
          [&job, id, with_version, &env, &limits] { job.result = probe_cli(id, with_version, env, limits); });
    } catch (const std::system_error&) {
      // A probe that cannot get a thread is left out of the answer.
    }
  }
  std::vector<CliProbeResult> results;
  for (auto& job : jobs) {
    if (job.thread.joinable()) job.thread.join();
    if (job.result) results.push_back(std::move(*job.result));
  }
  return results;
}

}  // namespace halvex::cli
