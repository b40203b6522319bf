#pragma once
// Small helpers shared by the native tests: environment changes that undo themselves, private
// temporary folders (temp_dir.h), standard error captured while a step runs, and files read back
// whole.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "temp_dir.h"

namespace halvex::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Everything written to standard error (fd 2) while `step` runs.
inline std::string capture_stderr(const std::function<void()>& step) {
  char name[] = "/tmp/halvex-stderr-XXXXXX";
  int file = ::mkstemp(name);
  int saved = ::dup(2);
  ::dup2(file, 2);
  step();
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  std::string out = read_file(name);
  ::unlink(name);
  return out;
}

// Polls `done` until it holds or `timeout` passes.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace halvex::testing
