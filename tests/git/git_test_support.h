#pragma once
// Temp folders, real git repositories under an isolated git environment, and fake `git`
// programs put first on PATH for the cases real git cannot produce on demand.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/process.h"
#include "git/git.h"

namespace halvex::git {

inline void PrintTo(const GitChange& c, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(c.path) << " " << ::testing::PrintToString(c.index)
      << ::testing::PrintToString(c.worktree) << " from " << ::testing::PrintToString(c.from) << "}";
}

}  // namespace halvex::git

namespace halvex::git::test {

namespace fs = std::filesystem;

inline std::string make_temp_dir(const char* tag) {
  std::string pattern = (fs::temp_directory_path() / (std::string("halvex-git-") + tag + "-XXXXXX")).string();
  char* made = ::mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  // Canonical, so paths compare equal to what realpath gives back.
  return fs::canonical(made).string();
}

// The real git, found once before any test changes PATH.
inline const std::string& real_git() {
  static const std::string path = [] {
    const char* p = std::getenv("PATH");
    return find_program("git", p ? p : "/usr/bin:/bin").value_or("/usr/bin/git");
  }();
  return path;
}

// Every git run of the suite sees the same private HOME, no global or system config and the C
// locale, whatever the machine's user has configured.
inline bool isolate_git_environment() {
  static const std::string home = make_temp_dir("home");
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  });
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  ::setenv("GIT_CONFIG_GLOBAL", (home + "/.gitconfig").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("LC_ALL", "C", 1);
  ::setenv("LANG", "C", 1);
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                           "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL"})
    ::unsetenv(name);
  real_git();
  return true;
}
inline const bool kGitEnvironmentIsolated = isolate_git_environment();

inline void write_file(const std::string& path, const std::string& contents) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

class TempDir {
 public:
  explicit TempDir(const char* tag = "dir") : path_(make_temp_dir(tag)) {}
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Runs the real git in `dir` for setting up a scene; a failure fails the test.
inline std::string git_in(const std::string& dir, std::vector<std::string> args, bool must_succeed = true) {
  SpawnOptions options;
  options.argv = {real_git(), "-C", dir};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  auto run = run_process(options);
  if (!run) {
    ADD_FAILURE() << "could not run git: " << run.error();
    return {};
  }
  if (must_succeed && run->exit_code != 0) {
    std::string line;
    for (const auto& a : args) line += " " + a;
    ADD_FAILURE() << "git" << line << " failed: " << run->err;
  }
  return run->out;
}

// A work tree made by `git init -b main`, with a fixed identity in its own config.
class TempRepo : public TempDir {
 public:
  TempRepo() : TempDir("repo") {
    git({"init", "-q", "-b", "main"});
    git({"config", "user.name", "Test Person"});
    git({"config", "user.email", "test@example.com"});
    git({"config", "commit.gpgsign", "false"});
  }
  std::string git(std::vector<std::string> args, bool must_succeed = true) const {
    return git_in(path(), std::move(args), must_succeed);
  }
  void write(const std::string& rel, const std::string& contents) const { write_file(*this / rel, contents); }
  void commit_all(const std::string& message = "snapshot") const {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }
  std::string head_short() const {
    std::string out = git({"rev-parse", "--short", "HEAD"});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The short status of one literal path, e.g. "A " or " M"; "" when git lists nothing.
  std::string status_of(const std::string& rel) const {
    std::string out = git({"--literal-pathspecs", "status", "--porcelain=v1", "-z", "--", rel});
    return out.size() >= 2 ? out.substr(0, 2) : "";
  }
};

// A fake `git` script alone on PATH for the life of the object; PATH is restored afterwards.
class FakeGit {
 public:
  explicit FakeGit(const std::string& body) : dir_("fakebin") {
    script_ = dir_ / "git";
    write_file(script_, "#!/bin/sh\n" + body + "\n");
    ::chmod(script_.c_str(), 0755);
    const char* old = std::getenv("PATH");
    saved_path_ = old ? old : "";
    ::setenv("PATH", dir_.path().c_str(), 1);
  }
  ~FakeGit() { ::setenv("PATH", saved_path_.c_str(), 1); }
  const TempDir& dir() const { return dir_; }

  // A script body that records its arguments, NUL-separated, beside itself, then runs `then`.
  static std::string recorder(const std::string& then = "exit 0") {
    return "printf '%s\\0' \"$@\" > \"${0%/*}/argv\"\n" + then;
  }
  bool ran() const { return fs::exists(dir_ / "argv"); }
  // The arguments of the last run, without the program name.
  std::vector<std::string> recorded() const;

 private:
  TempDir dir_;
  std::string script_;
  std::string saved_path_;
};

inline std::vector<std::string> split_nul(const std::string& text);

inline std::vector<std::string> FakeGit::recorded() const { return split_nul(read_file(dir_ / "argv")); }

inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == '\0') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return parts;
}

}  // namespace halvex::git::test
