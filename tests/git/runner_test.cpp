// run_git: exit-code rules, the argument vector, the environment, refusals and the output cap.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "git/git.h"
#include "git_test_support.h"

namespace halvex::git {
namespace {

using test::FakeGit;
using test::TempDir;

// Drives run_git through small shell scripts that stand in for git, so exit codes, signals, output
// and environment can be chosen exactly. A FakeGit object puts its script alone on PATH, run_git
// starts it, and the test compares the result or the arguments the script recorded beside itself.
// PATH is shared by the whole process, so the fake must outlive the run_git calls meant for it.
// Since nothing else is on that PATH, scripts call outside programs by absolute path.
struct ExitCase {
  const char* name;
  const char* script;
  // Exit codes that count as success. Death by signal is a failure even when -1 is listed here.
  std::vector<int> allowed;
  std::optional<std::string> output;  // expected success
  std::string error;                  // expected failure text when no output
  // googletest finds this by argument lookup and prints the case name instead of the raw bytes of
  // the struct.
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class ExitRules : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitRules, DecidesSuccessAndTextFromTheExit) {
  const ExitCase& c = GetParam();
  FakeGit fake(c.script);
  // The folder "/" is absolute and exists, so the folder check passes and only the script's exit
  // decides the result.
  auto result = run_git("/", {"status"}, c.allowed);
  if (c.output) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, *c.output);
  } else {
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error(), c.error);
  }
}

// In the last row octal 351 is the byte E9, which opens a three-byte UTF-8 character; the newline
// cuts it short, so that one byte becomes U+FFFD, written EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Table, ExitRules,
    ::testing::Values(
        ExitCase{"OneAllowedGivesOutputWithItsNewline", "echo out; exit 1", {0, 1}, "out\n", ""},
        ExitCase{"OneNotAllowedIsSilentFailure", "echo out; exit 1", {0}, std::nullopt, "git command failed"},
        ExitCase{"ComplaintIsTheError", "printf 'fatal: boom\\n' >&2; exit 128", {0}, std::nullopt, "fatal: boom"},
        ExitCase{"ComplaintIsTrimmed", "printf '\\n  fatal: x \\t\\n\\n' >&2; exit 1", {0}, std::nullopt, "fatal: x"},
        ExitCase{"BlankComplaintIsSilentFailure",
                 "printf ' \\n\\t\\r\\n' >&2; exit 2",
                 {0},
                 std::nullopt,
                 "git command failed"},
        ExitCase{"SuccessKeepsOutputAndDropsStderr", "echo warn >&2; printf 'a\\nb\\n'", {0}, "a\nb\n", ""},
        ExitCase{"AnyListedCodeSucceeds", "exit 3", {3}, "", ""},
        ExitCase{"KilledIsFailure", "kill -9 $$", {0}, std::nullopt, "git command failed"},
        ExitCase{"KilledIsFailureEvenWithMinusOneAllowed",
                 "echo partial; echo why >&2; kill -9 $$",
                 {0, -1},
                 std::nullopt,
                 "why"},
        ExitCase{"InvalidUtf8IsReplaced", "printf 'caf\\351\\n'", {0}, "caf\xEF\xBF\xBD\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunGit, PassesTheFolderHardeningOptionsAndNamesVerbatim) {
  FakeGit fake(FakeGit::recorder());
  ASSERT_TRUE(run_git("/some/project", {"add", "--", "-rf", "a b", "x\ny", "*", ":(top)z"}, {0}));
  // Comparing the whole vector also fixes the order: git takes its global options only before the
  // subcommand, and names after "--" must arrive unchanged, newline included.
  EXPECT_EQ(fake.recorded(),
            (std::vector<std::string>{"-C", "/some/project", "--literal-pathspecs", "-c", "core.fsmonitor=false", "add",
                                      "--", "-rf", "a b", "x\ny", "*", ":(top)z"}));

  ASSERT_TRUE(run_git_plain("/p", {"status", "--porcelain=v1"}, {.read_only = true}));
  EXPECT_EQ(fake.recorded(), (std::vector<std::string>{"-C", "/p", "--literal-pathspecs", "--no-optional-locks", "-c",
                                                       "core.fsmonitor=false", "status", "--porcelain=v1"}));
}

TEST(RunGit, PatchPrintingCommandsNeverRunExternalDiffOrTextconv) {
  FakeGit fake(FakeGit::recorder());
  for (const char* sub : {"diff", "log", "show"}) {
    ASSERT_TRUE(run_git("/p", {sub, "--cached", "--", "f"}, {0}));
    // Both switches must directly follow the subcommand; behind "--" git would take them for file
    // names.
    EXPECT_EQ(fake.recorded(),
              (std::vector<std::string>{"-C", "/p", "--literal-pathspecs", "-c", "core.fsmonitor=false", sub,
                                        "--no-ext-diff", "--no-textconv", "--cached", "--", "f"}))
        << sub;
  }
  // Only the subcommand position counts: a file named "diff" is just a file.
  ASSERT_TRUE(run_git("/p", {"add", "--", "diff"}, {0}));
  EXPECT_EQ(fake.recorded(), (std::vector<std::string>{"-C", "/p", "--literal-pathspecs", "-c", "core.fsmonitor=false",
                                                       "add", "--", "diff"}));
}

TEST(RunGit, ChildNeverPromptsAndIgnoresInheritedRepositoryRedirects) {
  ::setenv("GIT_DIR", "/elsewhere/.git", 1);
  ::setenv("GIT_WORK_TREE", "/elsewhere", 1);
  ::setenv("GIT_EXTERNAL_DIFF", "/bin/false", 1);
  // The script prints the environment it was started with, so run_git's output is the child's
  // environment, one variable per line.
  FakeGit fake("/usr/bin/env");
  auto env = run_git("/", {"status"}, {0});
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_WORK_TREE");
  ::unsetenv("GIT_EXTERNAL_DIFF");
  // Checked only after the variables are unset, because a failing ASSERT returns at once and would
  // leave them set for later tests.
  ASSERT_TRUE(env.has_value()) << env.error();
  for (const char* line : {"GIT_TERMINAL_PROMPT=0\n", "GCM_INTERACTIVE=never\n", "GIT_PAGER=cat\n", "PAGER=cat\n",
                           "GIT_EDITOR=true\n", "GIT_SEQUENCE_EDITOR=true\n"})
    EXPECT_NE(env->find(line), std::string::npos) << line;
  // The leading newline ties the match to the start of a line, so a longer variable name that ends
  // the same way does not count.
  for (const char* name : {"GIT_DIR=", "GIT_WORK_TREE=", "GIT_EXTERNAL_DIFF="})
    EXPECT_EQ(env->find(std::string("\n") + name), std::string::npos) << name;
  // The rest of the application's environment is inherited.
  EXPECT_NE(env->find("GIT_CONFIG_NOSYSTEM=1\n"), std::string::npos);
}

TEST(RunGit, StdinIsEmptyAndTheWorkingFolderIsTheApplications) {
  // cat copies stdin to the output, so any inherited input would show up before "end". The folder
  // printed is the test's own, which means the project is handed over with -C and not by changing
  // directory.
  FakeGit fake("/bin/cat; echo \"end $(pwd)\"");
  auto out = run_git("/", {"status"}, {0});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, "end " + std::filesystem::current_path().string() + "\n");
}

TEST(RunGit, GitLeadsItsOwnSession) {
  // Field 6 of /proc/<pid>/stat is the session id; a session leader's equals its pid.
  FakeGit fake("read -r pid comm state ppid pgrp session rest < /proc/$$/stat; echo \"$pid $session\"");
  auto out = run_git("/", {"status"}, {0});
  ASSERT_TRUE(out.has_value()) << out.error();
  auto blank = out->find(' ');
  ASSERT_NE(blank, std::string::npos);
  // For pid 4242 the script prints "4242 4242" and a newline. The second half still has that
  // newline, so one is added to the first.
  EXPECT_EQ(out->substr(0, blank) + "\n", out->substr(blank + 1));
}

TEST(RunGit, RefusesWhatWouldRunSomewhereElseOrCutAnArgument) {
  FakeGit fake(FakeGit::recorder());
  // The lengths 7 and 11 count the embedded NUL, which a plain literal would end at. Passed on as
  // C strings these would shrink to "/tmp" and "ok.txt".
  struct Case {
    std::string dir;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {"", {"status"}, "That project folder no longer exists."},
      {"relative/folder", {"status"}, "That project folder no longer exists."},
      {std::string("/tmp\0/x", 7), {"status"}, "That project folder no longer exists."},
      {"/tmp",
       {"add", "--", std::string("ok.txt\0../x", 11)},
       "git can't be given a name or text that contains a NUL character."},
  };
  for (const auto& c : cases) {
    auto result = run_git(c.dir, c.args, {0});
    ASSERT_FALSE(result.has_value()) << c.dir;
    EXPECT_EQ(result.error(), c.error);
  }
  // The recorder writes its argv file on each start, so a missing file proves that no case got as
  // far as starting git.
  EXPECT_FALSE(fake.ran());
}

TEST(RunGit, MissingGitIsTheSpawnSentence) {
  TempDir empty("nogit");
  // Copied into a string because the pointer from getenv may stop being valid once setenv changes
  // PATH.
  std::string saved = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  auto result = run_git("/", {"status"}, {0});
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Couldn't run git (No such file or directory (os error 2)). Is git installed and on PATH?");
}

// Signal 0 delivers nothing and only asks whether the pid exists. For one that does, the state
// letter is read from /proc.
bool gone(pid_t pid) {
  // Reaped, or a zombie waiting for init: either way it no longer runs.
  if (::kill(pid, 0) != 0) return true;
  std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself contain blanks or ")", so the last ")"
  // is the reliable mark; the state follows one blank later, as in "(yes) Z".
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(RunGit, EndlessOutputStopsAtTheCapAndLeavesNothingRunning) {
  // The script and a background writer both pour into the pipe; the whole group must stop.
  FakeGit fake("echo $$ > \"${0%/*}/pid\"; /usr/bin/yes & echo $! > \"${0%/*}/child\"; exec /usr/bin/yes");
  // With cut_at_cap the overflow is a success holding exactly the first 1000 bytes, and the exit
  // code of the stopped script no longer matters.
  auto cut = run_git("/", {"diff"}, {0}, {.output_cap = 1000, .cut_at_cap = true});
  ASSERT_TRUE(cut.has_value()) << cut.error();
  EXPECT_EQ(cut->size(), 1000u);
  EXPECT_EQ(cut->substr(0, 4), "y\ny\n");

  // Without cut_at_cap the same overflow is an error that names the limit.
  auto refused = run_git("/", {"status"}, {0}, {.output_cap = 1000});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "git printed more than 1000 bytes, too much to read here.");

  auto at_default = run_git("/", {"status"}, {0});
  ASSERT_FALSE(at_default.has_value());
  EXPECT_EQ(at_default.error(), "git printed more than 16 MiB, too much to read here.");

  // Each run overwrites both files, so these are the pids of the last run. The script's pid stays
  // valid because exec replaces the shell without changing it.
  pid_t script = std::stoi(test::read_file(fake.dir() / "pid"));
  pid_t child = std::stoi(test::read_file(fake.dir() / "child"));
  // A killed process may take a moment to disappear, so this polls up to 100 times, 20 ms apart,
  // about two seconds in all.
  for (int i = 0; i < 100 && !(gone(script) && gone(child)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(gone(script));
  EXPECT_TRUE(gone(child));
}

TEST(RunGit, OutputUpToTheCapIsWhole) {
  // Writes exactly 1000 NUL bytes and exits with 1, so one script serves both the allowed and the
  // refused exit code, and shows that NULs in the output survive.
  FakeGit fake("/usr/bin/head -c 1000 /dev/zero; exit 1");
  auto out = run_git("/", {"diff"}, {0, 1}, {.output_cap = 1000, .cut_at_cap = true});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, std::string(1000, '\0'));
  // Exactly at the cap is not past it: the exit code still decides.
  auto failed = run_git("/", {"diff"}, {0}, {.output_cap = 1000});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "git command failed");
}

}  // namespace
}  // namespace halvex::git
