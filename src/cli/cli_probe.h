#pragma once
// Which coding CLIs are installed, and at which version: each asked id is looked up in the
// search-path folders and, when found, run once with "--version".
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/environment.h"
#include "framework/core/result.h"

namespace halvex::cli {

struct CliProbeResult {
  std::string id;
  bool found = false;
  std::optional<std::string> path;     // the file found (invalid UTF-8 replaced)
  std::optional<std::string> version;  // first non-blank output line, trimmed, at most 80 characters
};

nlohmann::ordered_json to_json(const CliProbeResult& result);

struct ProbeLimits {
  std::chrono::milliseconds time_limit{5000};  // a version run still going after this is killed
  std::chrono::milliseconds poll_interval{60};
};

// Probes every id whose characters are ASCII letters, digits, "-" or "_" (others are left out),
// all at the same time, one thread each; the answer keeps the order of the accepted ids.
std::vector<CliProbeResult> cli_probe(const std::vector<std::string>& ids, bool with_version,
                                      const Environment& env = Environment::current(), const ProbeLimits& limits = {});

// The work for one id. The version run gets the application's environment and working folder,
// standard input and error on the null device.
CliProbeResult probe_cli(const std::string& id, bool with_version, const Environment& env,
                         const ProbeLimits& limits = {});

// The version line of a version run's output: the first line that is not blank, trimmed and cut
// to its first 80 characters; none when there is no such line or the output is not valid UTF-8.
std::optional<std::string> version_line(std::string_view output);

}  // namespace halvex::cli
