// The check runner with real `sh` one-liners: exit codes, output assembly, limits, the group kill
// and a background process that keeps the pipes open.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "project/check_runner.h"
#include "project/path_rule.h"
#include "temp_tree.h"

namespace halvex::project {
namespace {

using testing::TempTree;
using namespace std::chrono_literals;

// A failed start is recorded but does not stop the test; the caller gets a default CommandRun and
// its own checks go on. The streamed error is read only when the expectation fails, so error() is
// not called on a successful run.
CommandRun run_ok(const TempTree& t, const std::string& command, uint64_t timeout = 60) {
  auto run = run_shell_command(t.str(), command, timeout);
  EXPECT_TRUE(run) << run.error();
  return run ? *run : CommandRun{};
}

// Waits up to 100 times 20 ms, about two seconds, for the shell to write the file. If it stays
// empty the result is 0, and callers must rule that out before kill(), where 0 means the caller's
// own process group.
pid_t read_pid(const TempTree& t, const std::string& rel) {
  for (int i = 0; i < 100 && t.read(rel).empty(); ++i) std::this_thread::sleep_for(20ms);
  return static_cast<pid_t>(std::atol(t.read(rel).c_str()));
}

// Ended: no such process, or a zombie that only waits for its new parent to reap it.
bool ended(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name in parentheses may itself hold spaces or a closing parenthesis, so the search starts
  // from the end. In "42 (sleep) Z" the last parenthesis is at index 9 and the state letter at 11.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  do {
    if (ended(pid)) return true;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

TEST(CheckRunner, ExitCodes) {
  TempTree t;
  auto passed = run_ok(t, "true");
  EXPECT_TRUE(passed.ok);
  EXPECT_EQ(passed.code, 0);
  EXPECT_FALSE(passed.timed_out);

  auto failed = run_ok(t, "exit 3");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.code, 3);
  EXPECT_FALSE(failed.timed_out);

  auto killed = run_ok(t, "kill -9 $$");
  EXPECT_FALSE(killed.ok);
  EXPECT_EQ(killed.code, std::nullopt);
  EXPECT_FALSE(killed.timed_out);
}

TEST(CheckRunner, AssemblesStdoutThenStderr) {
  struct Case {
    const char* command;
    const char* output;
  };
  // A line break goes between the streams unless standard output already ends in one. Blank
  // standard error is dropped after output, but standard error that stands alone keeps its own
  // spaces.
  const Case cases[] = {
      {"printf a; printf b >&2", "a\nb"},
      {"printf 'a\\n'; printf b >&2", "a\nb"},
      {"printf a; printf ' \\n\\t' >&2", "a"},
      {"printf b >&2", "b"},
      {"printf '  b \\n' >&2", "  b \n"},
      {"printf 'a\\n'", "a\n"},
      {"true", ""},
  };
  TempTree t;
  for (const auto& c : cases) EXPECT_EQ(run_ok(t, c.command).output, c.output) << c.command;
}

TEST(CheckRunner, RunsTheTrimmedLineInTheProjectFolder) {
  TempTree t;
  t.write("marker.txt", "here");
  auto run = run_ok(t, "  \n cat marker.txt \t");
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.output, "here");
  // Standard input is connected to nothing: a reader ends at once instead of waiting.
  EXPECT_EQ(run_ok(t, "cat; echo done").output, "done\n");
}

TEST(CheckRunner, RefusesBadRequestsWithoutStartingAShell) {
  TempTree t;
  t.write("file", "");
  EXPECT_EQ(project_run_check(t.str(), " \t\n", 60).error(), "This project has no check command yet.");
  EXPECT_EQ(run_shell_command(t.str(), "   ", 60).error(), "No command given.");
  EXPECT_EQ(run_shell_command((t / "file").string(), "true", 60).error(), kProjectFolderGone);
  EXPECT_EQ(run_shell_command((t / "missing").string(), "true", 60).error(), kProjectFolderGone);
  // A NUL would cut the command line short and run something other than what was asked.
  EXPECT_EQ(run_shell_command(t.str(), std::string("true\0; touch x", 14), 60).error(),
            "A command can't contain a NUL character.");
  EXPECT_FALSE(t.exists("x"));
}

TEST(CheckRunner, ReportsAShellThatCannotStart) {
  TempTree t;
  t.mkdir("empty-bin");
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (t / "empty-bin").c_str(), 1);
  auto run = run_shell_command(t.str(), "true", 60);
  ::setenv("PATH", saved.c_str(), 1);
  // PATH belongs to the whole process, so it is put back before this check can leave the test.
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "Couldn't start that command: No such file or directory (os error 2)");
}

TEST(CheckRunner, TimeLimitIsClamped) {
  EXPECT_EQ(check_time_limit(0), 5u);
  EXPECT_EQ(check_time_limit(1), 5u);
  EXPECT_EQ(check_time_limit(5), 5u);
  EXPECT_EQ(check_time_limit(900), 900u);
  EXPECT_EQ(check_time_limit(3600), 3600u);
  EXPECT_EQ(check_time_limit(3601), 3600u);
  EXPECT_EQ(check_time_limit(UINT64_MAX), 3600u);
}

TEST(CheckRunner, AShortRequestedLimitIsRaisedToFiveSeconds) {
  TempTree t;
  // The command needs two seconds, so it would be cut off if the requested one second were used as
  // given.
  auto run = run_ok(t, "sleep 2; echo done", 1);
  EXPECT_TRUE(run.ok);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.output, "done\n");
  EXPECT_GE(run.duration_ms, 2000u);
}

TEST(CheckRunner, TimeOutKillsTheWholeGroup) {
  TempTree t;
  // The background sleep shares the shell's process group; killing the shell alone would leave it
  // running for up to 300 seconds.
  auto run = run_ok(t, "sleep 300 & echo $! > bg.pid; echo started; sleep 300", 5);
  EXPECT_TRUE(run.timed_out);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.code, std::nullopt);
  EXPECT_EQ(run.output, kCheckTimedOutText);
  EXPECT_GE(run.duration_ms, 5000u);
  EXPECT_LT(run.duration_ms, 60000u);
  pid_t background = read_pid(t, "bg.pid");
  ASSERT_GT(background, 0);
  EXPECT_TRUE(gone_within(background, 1000ms)) << "background sleep " << background << " survived the time-out";
  if (!ended(background)) ::kill(background, SIGKILL);
}

TEST(CheckRunner, BackgroundProcessHoldingThePipesCannotHoldTheAnswer) {
  TempTree t;
  // The shell ends right after the echo, but the sleep keeps the write ends of both pipes open for
  // 30 seconds. A run that waited for end of file would take that long and miss the 20 second
  // bound.
  auto run = run_ok(t, "(sleep 30 & echo $! > holder.pid); echo hi", 60);
  pid_t holder = read_pid(t, "holder.pid");
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.output, "hi\n");
  EXPECT_LT(run.duration_ms, 20000u);
  ASSERT_GT(holder, 0);
  ::kill(holder, SIGKILL);
}

TEST(CheckRunner, KeepsTheTailOfLongOutputBehindTheMarker) {
  TempTree t;
  // Of 30,000 bytes the first 5,424 go and 24,576 stay, with the marker and its line break on top
  // of that limit. The next run fits exactly and gets no marker.
  auto run = run_ok(t, "head -c 30000 /dev/zero | tr '\\0' x");
  EXPECT_EQ(run.output, std::string(kEarlierOutputTrimmed) + "\n" + std::string(24576, 'x'));

  auto exact = run_ok(t, "head -c 24576 /dev/zero | tr '\\0' y");
  EXPECT_EQ(exact.output, std::string(24576, 'y'));

  // Huge output: only a bounded tail is ever held, and the answer is still the exact tail.
  auto huge = run_ok(t, "yes 0123456789 | head -c 50000000; printf END");
  ASSERT_TRUE(huge.output.starts_with(std::string(kEarlierOutputTrimmed) + "\n"));
  EXPECT_TRUE(huge.output.ends_with("789\n0123456789\nEND") || huge.output.ends_with("END"))
      << huge.output.substr(huge.output.size() - 30);
  EXPECT_EQ(huge.output.size(), kEarlierOutputTrimmed.size() + 1 + 24576);
}

TEST(CheckRunner, TailStartsOnACharacterBoundary) {
  TempTree t;
  // 15,000 two-byte characters: the cut position falls on a boundary or one byte past it.
  auto run = run_ok(t, "i=0; while [ $i -lt 15000 ]; do printf '\\303\\251'; i=$((i+1)); done");
  std::string marker = std::string(kEarlierOutputTrimmed) + "\n";
  ASSERT_TRUE(run.output.starts_with(marker));
  std::string tail = run.output.substr(marker.size());
  // Every character here takes two bytes, so an odd size would mean that part of one was left at
  // the cut. Taking 24,576 from 30,000 puts the cut at 5,424, between two characters.
  EXPECT_EQ(tail.size() % 2, 0u);
  EXPECT_TRUE(tail.size() == 24576 || tail.size() == 24574);
  EXPECT_EQ(tail.substr(0, 2), "\xC3\xA9");
}

TEST(CheckRunner, BlankStderrIsJudgedOnTheWholeStream) {
  TempTree t;
  // Standard error starts with a letter and then 40,000 blanks: not blank, although the kept
  // tail of it is.
  auto run = run_ok(t, "printf out; printf x >&2; head -c 40000 /dev/zero | tr '\\0' ' ' >&2");
  // The x makes standard error count, so it follows "out" and pushes it off the front: the last
  // 24,576 bytes are all blanks. Without the x the whole stream is dropped, and no marker is shown
  // for it.
  EXPECT_EQ(run.output, std::string(kEarlierOutputTrimmed) + "\n" + std::string(24576, ' '));
  auto blank = run_ok(t, "printf out; head -c 40000 /dev/zero | tr '\\0' ' ' >&2");
  EXPECT_EQ(blank.output, "out");
}

TEST(CheckRunner, DecodesInvalidBytes) {
  TempTree t;
  // Octal 351 is the byte E9, which opens a longer UTF-8 sequence that never continues, so U+FFFD
  // takes its place as EF BF BD.
  EXPECT_EQ(run_ok(t, "printf 'caf\\351'").output, "caf\xEF\xBF\xBD");
}

TEST(CheckRunner, WritesItsRecordInItsKeyOrder) {
  CommandRun passed{true, 0, false, 12, "a\"b\n"};
  EXPECT_EQ(to_json(passed).dump(), R"({"ok":true,"code":0,"timedOut":false,"durationMs":12,"output":"a\"b\n"})");
  CommandRun timed_out{false, std::nullopt, true, 5001, "x"};
  EXPECT_EQ(to_json(timed_out).dump(), R"({"ok":false,"code":null,"timedOut":true,"durationMs":5001,"output":"x"})");
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, which would give the
  // literal a wider type.
  CommandRun negative{false, -2147483647 - 1, false, 0, ""};
  EXPECT_EQ(to_json(negative).dump(), R"({"ok":false,"code":-2147483648,"timedOut":false,"durationMs":0,"output":""})");
}

TEST(CheckOutput, AssemblyTable) {
  EXPECT_EQ(assemble_check_output("a", "b", false), "a\nb");
  EXPECT_EQ(assemble_check_output("a\n", "b", false), "a\nb");
  EXPECT_EQ(assemble_check_output("", "b", false), "b");
  // With true, the blank standard error is left out along with the line break that would come
  // before it.
  EXPECT_EQ(assemble_check_output("a", " \n", true), "a");
}

}  // namespace
}  // namespace halvex::project
