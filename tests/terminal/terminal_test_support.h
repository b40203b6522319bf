#pragma once
// Real sessions for the manager's tests: a private HOME, a known PATH, and helpers to wait for
// what the sessions report.
#include <chrono>
#include <string>
#include <thread>

#include "cli/environment.h"
#include "support/event_recorder.h"
#include "support/temp_dir.h"
#include "terminal/terminal_manager.h"

namespace halvex::terminal::test {

using namespace std::chrono_literals;

class SessionTest : public ::testing::Test {
 protected:
  // The application environment the sessions start from; a developer's own session variables
  // never leak in.
  cli::Environment app_env() const {
    return cli::Environment({{"HOME", home.str()},
                             {"PATH", "/usr/bin:/bin"},
                             {"SHELL", "/bin/sh"},
                             {"LANG", "C.UTF-8"},
                             {"PS1", "$ "},
                             {"ENV", ""}});
  }

  Result<void> spawn(const std::string& id, std::string shell, std::vector<std::string> args = {}, uint16_t cols = 80,
                     uint16_t rows = 24, std::string cwd = "", std::map<std::string, std::string> env = {}) {
    SpawnRequest r;
    r.id = id;
    r.cwd = std::move(cwd);
    r.shell = std::move(shell);
    r.args = std::move(args);
    r.env = std::move(env);
    r.cols = cols;
    r.rows = rows;
    auto started = manager.spawn(r, recorder.emitter(), app_env());
    if (started) spawned.push_back(id);
    return started;
  }

  Result<void> run_sh(const std::string& id, const std::string& script, uint16_t cols = 80, uint16_t rows = 24) {
    return spawn(id, "/bin/sh", {"-c", script}, cols, rows);
  }

  // Waits until `probe` holds, polling; false after `timeout`.
  template <class F>
  static bool eventually(F probe, std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (probe()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return probe();
  }

  // True once the interactive shell in `id` has run a command and shown its next prompt ("$ "),
  // so it is reading its input line by line. (The echo of the typed command cannot match: the
  // quotes split the word.)
  bool at_prompt(const std::string& id) {
    if (!manager.write(id, "echo prompt-''ok\n")) return false;
    return eventually([&] {
      const std::string out = recorder.output_of(id);
      const auto ran = out.find("prompt-ok\r\n");
      return ran != std::string::npos && out.find("$ ", ran) != std::string::npos;
    });
  }

  // The events of one terminal id, in order.
  std::vector<testing::RecordedEvent> events_of(const std::string& id) const {
    std::vector<testing::RecordedEvent> out;
    for (auto& e : recorder.events())
      if (e.payload.value("id", "") == id) out.push_back(e);
    return out;
  }

  // Nothing a test started outlives it: what is still running is killed and waited for.
  void TearDown() override {
    for (const auto& id : spawned) manager.kill(id);
    const auto until = std::chrono::steady_clock::now() + 5s;
    for (const auto& id : spawned)
      recorder.wait_for_exit(id, std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
                                     until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{})));
  }

  std::vector<std::string> spawned;
  testing::TempDir home;
  testing::EventRecorder recorder;
  TerminalManager manager;
};

}  // namespace halvex::terminal::test
