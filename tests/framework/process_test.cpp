#include "framework/core/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "framework/core/atomic_file.h"
#include "support/temp_dir.h"

using namespace halvex;
using namespace std::chrono_literals;

TEST(Process, CollectsOutputAndExitCode) {
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "printf out; printf err >&2; exit 3"};
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->timed_out);
}

TEST(Process, MissingProgramIsAnError) {
  SpawnOptions o;
  o.argv = {"halvex-no-such-program"};
  auto r = run_process(o);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("No such file or directory"), std::string::npos);
}

TEST(Process, TimeLimitKillsTheWholeGroup) {
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "sleep 30 & sleep 30"};
  o.new_session = true;
  RunLimits limits;
  limits.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto r = run_process(o, limits);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->exit_code.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Without the cancel reaching the child, each of these runs would last its whole sleep.
TEST(Process, CancelKillsTheWholeGroupWhetherItWritesOrNot) {
  for (const char* script : {"echo started; sleep 60 & sleep 60", "exec >/dev/null 2>&1; sleep 60 & sleep 60"}) {
    SpawnOptions o;
    o.argv = {"/bin/sh", "-c", script};
    o.new_session = true;
    std::atomic<bool> cancel = false;
    RunLimits limits;
    limits.cancel = &cancel;
    std::thread stopper([&] {
      std::this_thread::sleep_for(200ms);
      cancel = true;
    });
    auto r = run_process(o, limits);
    stopper.join();
    ASSERT_TRUE(r) << script;
    EXPECT_TRUE(r->cancelled) << script;
    EXPECT_FALSE(r->timed_out) << script;
    EXPECT_FALSE(r->exit_code.has_value()) << script;
  }
}

TEST(Process, BackgroundChildHoldingThePipeCannotHoldTheRun) {
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "echo done; (sleep 20 &) ; exit 0"};
  RunLimits limits;
  limits.drain_after_exit = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto r = run_process(o, limits);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Process, OutputIsCappedWhileRead) {
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "head -c 1000000 /dev/zero"};
  RunLimits limits;
  limits.max_output = 1000;
  auto r = run_process(o, limits);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), 1000u);
  EXPECT_TRUE(r->out_truncated);
  EXPECT_EQ(r->exit_code, 0);
}

TEST(Process, EnvironmentFolderAndStdin) {
  auto dir = std::filesystem::temp_directory_path();
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "pwd; echo \"$HALVEX_X-${HALVEX_GONE:-unset}\"; cat"};
  o.cwd = dir.string();
  o.env_set = {{"HALVEX_X", "set"}};
  o.env_unset = {"HALVEX_GONE"};
  setenv("HALVEX_GONE", "still", 1);
  RunLimits limits;
  limits.stdin_data = "from stdin";
  auto r = run_process(o, limits);
  unsetenv("HALVEX_GONE");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, std::filesystem::canonical(dir).string() + "\nset-unset\nfrom stdin");
}

TEST(Process, FindProgramNeverLooksInRelativeEntries) {
  EXPECT_EQ(find_program("sh", "relative:/bin"), "/bin/sh");
  EXPECT_FALSE(find_program("sh", ":relative:."));
  EXPECT_EQ(find_program("./x", "/bin"), "./x");
}

TEST(Process, FindProgramTakesRegularFilesAndExecutableOnesUnlessAskedOtherwise) {
  halvex::testing::TempDir bin;
  halvex::testing::write_file(bin / "tool", "#!/bin/sh\n", true);
  halvex::testing::write_file(bin / "plain", "not a program\n");
  std::filesystem::create_directory(bin / "folder");
  std::filesystem::create_symlink(bin / "tool", bin / "link");
  std::filesystem::create_symlink(bin / "missing", bin / "dangling");
  const std::string list = "/nonexistent::" + bin.str();
  struct Case {
    const char* name;
    bool executable_found;
    bool regular_found;
  } cases[] = {
      {"tool", true, true},     {"link", true, true},       {"plain", false, true},
      {"folder", false, false}, {"dangling", false, false},
  };
  for (const auto& c : cases) {
    auto expected = [&](bool found) { return found ? std::optional((bin / c.name).string()) : std::nullopt; };
    EXPECT_EQ(find_program(c.name, list), expected(c.executable_found)) << c.name;
    EXPECT_EQ(find_program(c.name, list, ProgramLookup::AnyRegularFile), expected(c.regular_found)) << c.name;
  }
  EXPECT_FALSE(find_program("tool", ""));
  EXPECT_FALSE(find_program("tool", bin.path().filename().string(), ProgramLookup::AnyRegularFile));
}

TEST(AtomicFile, ReplacesInOneStepWithTheGivenMode) {
  auto dir = std::filesystem::temp_directory_path() / ("halvex-atomic-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  auto target = dir / "nested" / "file.json";
  ASSERT_TRUE(write_file_atomically(target, "first", 0600, ".halvex-tmp"));
  ASSERT_TRUE(write_file_atomically(target, "second", 0600, ".halvex-tmp"));
  EXPECT_EQ(*read_whole_file(target), "second");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".halvex-tmp"));
  std::filesystem::remove_all(dir);
}
