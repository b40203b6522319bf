// git_changes and git_status_brief on a generated repository, against `git status` alone.
//
//   git_bench [--files N] [--changed M] [--runs R] [--keep]
//
// Builds a repository of N tracked files in folders of 100, commits it, modifies every
// (N / M)-th file and adds 20 untracked files, then times the variants round-robin (one warm-up
// round, then R timed rounds) so that drift on a shared machine hits every variant alike.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/process.h"
#include "git/git.h"

namespace fs = std::filesystem;
using namespace halvex;

namespace {

// Setup has no use for a half-built repository, so a git command that cannot start or exits
// non-zero ends the whole program. The message names only the first argument, so args must hold at
// least one.
void run_or_die(const std::string& dir, std::vector<std::string> args) {
  SpawnOptions options;
  options.argv = {"git", "-C", dir};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  RunLimits limits;
  limits.max_output = 64 * 1024 * 1024;
  auto run = run_process(options, limits);
  if (!run || run->exit_code != 0) {
    std::fprintf(stderr, "git %s failed: %s\n", args[0].c_str(), run ? run->err.c_str() : run.error().c_str());
    std::exit(1);
  }
}

// The path is relative to the repository, with a hundred files to a folder: 12345 becomes
// d0123/f012345.cc.
std::string file_name(size_t i) {
  char name[64];
  std::snprintf(name, sizeof name, "d%04zu/f%06zu.cc", i / 100, i);
  return name;
}

// The order matters: everything is committed first, and only then are files modified and untracked
// ones added, so those later edits are what status has to report.
void generate(const std::string& root, size_t files, size_t changed) {
  std::string body;
  for (int line = 0; line < 30; ++line)
    body += "int value_" + std::to_string(line) + " = " + std::to_string(line) + ";\n";
  for (size_t i = 0; i < files; ++i) {
    fs::path path = fs::path(root) / file_name(i);
    // Files come in ascending order, so a new folder starts at each multiple of 100. The first one
    // also creates the repository folder that git -C needs below.
    if (i % 100 == 0) fs::create_directories(path.parent_path());
    std::ofstream(path) << "// file " << i << "\n" << body;
  }
  run_or_die(root, {"init", "-q", "-b", "main"});
  // No background gc racing the timings: pack once, in the foreground.
  run_or_die(root, {"config", "gc.auto", "0"});
  run_or_die(root, {"add", "-A"});
  // The identity is passed on the command line because main points git's global configuration at a
  // new, empty folder, and a commit needs a name and an email.
  run_or_die(root, {"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m", "base"});
  run_or_die(root, {"repack", "-adq"});
  // 20,000 files with 2,000 changes give a step of 10, so files 0, 10, ... 19,990 are modified.
  // The inner max avoids dividing by zero when no changes are asked for; the outer one keeps the
  // step at 1 or more so the loop advances.
  size_t step = std::max<size_t>(1, files / std::max<size_t>(1, changed));
  size_t modified = 0;
  for (size_t i = 0; i < files && modified < changed; i += step, ++modified)
    std::ofstream(fs::path(root) / file_name(i), std::ios::app) << "int changed = 1;\n";
  fs::create_directories(fs::path(root) / "untracked");
  for (int i = 0; i < 20; ++i) std::ofstream(fs::path(root) / "untracked" / ("u" + std::to_string(i) + ".txt")) << i;
}

// One timed way of getting the status. run discards its result, and main adds one entry to seconds
// for each timed round.
struct Variant {
  std::string name;
  std::function<void()> run;
  std::vector<double> seconds;
};

// Takes a copy, so sorting leaves the caller's samples in round order. An even count averages the
// middle two: 1, 2, 3, 4 gives 2.5. No samples give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Starts git through the same run_process helper as the setup does. A failed run ends the program,
// so its time never enters the samples.
void plain_status(const std::string& dir, std::vector<std::string> extra) {
  SpawnOptions options;
  options.argv = {"git", "-C", dir, "status", "--porcelain=v1"};
  options.argv.insert(options.argv.end(), extra.begin(), extra.end());
  auto run = run_process(options);
  if (!run || run->exit_code != 0) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  size_t files = 20'000, changed = 2'000;
  int runs = 7;
  bool keep = false;
  // An option that takes a value matches only when another argument follows, so a trailing --files
  // ends in the usage message, as an unknown option does.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc)
      files = std::stoul(argv[++i]);
    else if (arg == "--changed" && i + 1 < argc)
      changed = std::stoul(argv[++i]);
    else if (arg == "--runs" && i + 1 < argc)
      runs = std::stoi(argv[++i]);
    else if (arg == "--keep")
      keep = true;
    else {
      std::fprintf(stderr, "usage: git_bench [--files N] [--changed M] [--runs R] [--keep]\n");
      return 2;
    }
  }
  // The machine's own git configuration must not colour the figures.
  std::string pattern = (fs::temp_directory_path() / "halvex-git-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, which is why it gets the string's writable buffer.
  std::string root = ::mkdtemp(pattern.data());
  ::setenv("GIT_CONFIG_GLOBAL", (root + "/.gitconfig").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  // One level below the temporary folder, so the configuration path set above lies outside the
  // work tree and removing root clears everything.
  std::string repo = root + "/repo";

  auto started = std::chrono::steady_clock::now();
  generate(repo, files, changed);
  double setup = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // One untimed call before the rounds: the timed variants ignore errors, so a failure has to show
  // here. It also supplies the entry count printed next.
  auto listed = git::git_changes(repo);
  if (!listed) {
    std::fprintf(stderr, "git_changes failed: %s\n", listed.error().c_str());
    return 1;
  }
  std::printf("repository: %zu tracked files, %zu modified, 20 untracked (set up in %.1f s); git_changes lists %zu\n",
              files, changed, setup, listed->changes.size());

  // The closing ratios use positions in this list: 1 is compared with 0, and 3 with 2. Keep each
  // git command directly before the function measured against it.
  std::vector<Variant> variants = {
      {"git status --porcelain=v1 -z", [&] { plain_status(repo, {"-z"}); }, {}},
      {"git_changes", [&] { (void)git::git_changes(repo); }, {}},
      {"git status --porcelain=v1 --branch", [&] { plain_status(repo, {"--branch"}); }, {}},
      {"git_status_brief", [&] { (void)git::git_status_brief(repo); }, {}},
  };
  // Runs one round more than asked for: 7 runs make 8 rounds and 7 samples per variant.
  for (int round = 0; round <= runs; ++round) {
    for (auto& v : variants) {
      auto t0 = std::chrono::steady_clock::now();
      v.run();
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (round > 0) v.seconds.push_back(s);  // round 0 warms the page cache and the index
    }
  }

  std::printf("%-36s %10s %10s %10s\n", "variant", "median", "min", "max");
  for (const auto& v : variants)
    std::printf("%-36s %8.1f ms %7.1f ms %7.1f ms\n", v.name.c_str(), median(v.seconds) * 1e3,
                *std::min_element(v.seconds.begin(), v.seconds.end()) * 1e3,
                *std::max_element(v.seconds.begin(), v.seconds.end()) * 1e3);
  // Above 1 means slower than plain git: medians of 30 ms and 20 ms print 1.50x.
  std::printf("git_changes / status -z: %.2fx    git_status_brief / status --branch: %.2fx\n",
              median(variants[1].seconds) / median(variants[0].seconds),
              median(variants[3].seconds) / median(variants[2].seconds));

  if (keep)
    std::printf("kept: %s\n", repo.c_str());
  else {
    // With an error code passed in, a folder that cannot be deleted does not throw after the
    // figures are out.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  return 0;
}
