/*
 * Runs the Shell tool with real processes in temporary folders and compares the whole outcome,
 * both text and error flag. Full access takes any command line, while restricted access lets a
 * command through only after the guard has admitted it. A command that ran gives an answer whose
 * first line is its exit status, even when that is not zero; a command that was never started
 * gives a failure.
 */
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "local_agent/shell_guard.h"
#include "project/check_runner.h"
#include "tool_test_support.h"

namespace halvex::local_agent {
namespace {

using namespace testing;

TEST(ShellTool, FullAccessRunsAnyCommandLineThroughTheShell) {
  TempTree tree;
  EXPECT_EQ(run_tool(tree.str(), "Shell", {{"command", "echo a && echo b"}}), answer("exit 0\na\nb\n"));
  // A failing command is an answer, not a tool failure.
  EXPECT_EQ(run_tool(tree.str(), "Shell", {{"command", "echo out; echo err >&2; exit 3"}}),
            answer("exit 3\nout\nerr\n"));
  EXPECT_EQ(run_tool(tree.str(), "Shell", {{"command", "pwd"}}), answer("exit 0\n" + tree.str() + "\n"));
  EXPECT_EQ(run_tool(tree.str(), "Shell", {{"command", " \t"}}), failure("Shell needs a command."));
  EXPECT_EQ(run_tool((tree / "gone").string(), "Shell", {{"command", "true"}}),
            failure("That project folder no longer exists."));
}

TEST(ShellTool, RestrictedRunsOnlyWhatTheGuardAdmits) {
  TempTree tree;
  tree.write("scripts/check.sh", "#!/bin/sh\necho checked \"$@\"\n");
  std::filesystem::permissions(tree / "scripts/check.sh", std::filesystem::perms::owner_all);
  // The padding here and the extra spaces in the first command below show that spacing plays no
  // part in matching a command with the check command.
  const std::string check = " ./scripts/check.sh --fast ";
  auto run = [&](const std::string& command) {
    return run_tool(tree.str(), "Shell", {{"command", command}}, AgentMode::Restricted, check);
  };
  EXPECT_EQ(run("./scripts/check.sh   --fast"), answer("exit 0\nchecked --fast\n"));
  auto refused = run("echo hi > f");
  EXPECT_EQ(refused, failure(std::string(kChainingRefusal)));
  // The refusal has to come before a shell sees the line, since opening the redirection alone
  // would create the file.
  EXPECT_FALSE(tree.exists("f"));
  auto not_listed = run("rm -rf scripts");
  EXPECT_TRUE(not_listed.is_error);
  EXPECT_TRUE(not_listed.text.starts_with("`rm` isn't on the allowed list for this mode.")) << not_listed.text;
  EXPECT_TRUE(tree.exists("scripts/check.sh"));
  // Allowed git works in a folder that is not a repository too: git's own failure is the answer.
  auto git = run("git status");
  EXPECT_FALSE(git.is_error);
  EXPECT_TRUE(git.text.starts_with("exit 128\n")) << git.text;
}

TEST(ShellTool, ACommandPastItsTimeLimitIsStoppedWithEverythingItStarted) {
  TempTree tree;
  // Built by hand because run_tool takes no time limit. The foreground sleep has to outlast the
  // limit, and the longer background one would still be alive at the check below if only the shell
  // were stopped.
  ToolScope scope{tree.str(), AgentMode::Full, "", 5};
  auto stopped = execute_tool(scope, "Shell", {{"command", "sleep 60 & echo $! > child.pid; sleep 30"}});
  EXPECT_EQ(stopped, answer("exit ? (timed out)\n" + std::string(project::kCheckTimedOutText)));
  // The background child went with the shell (dead, or a zombie waiting for its new parent).
  const std::string child = "/proc/" + std::to_string(std::stoi(tree.read("child.pid"))) + "/stat";
  // Reads the first three fields of the stat line. Splitting at spaces works because the process
  // name, sleep, contains none. When the process is gone the file can't be read, which counts as
  // not running.
  auto running = [&] {
    std::ifstream stat(child);
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z";
  };
  // Waits at most 100 times 20 ms, about two seconds, because a killed process may take a moment
  // to disappear.
  for (int i = 0; i < 100 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(running());
}

}  // namespace
}  // namespace halvex::local_agent
