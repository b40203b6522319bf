/*
 * Runs the GitStatus, GitDiff and Shell tools on throwaway folders and repositories and compares
 * the outcome with what git should have shown. The usual path is to write files, commit them as a
 * baseline, change them and then call run_tool, since a change only shows against an earlier
 * commit. Expected results are built with answer and failure, or searched for as fragments where
 * git's own output is not fixed. The later tests turn from output to effects: files on disk show
 * whether a program ran or a command wrote something it was refused.
 */
#include "git/git_test_support.h"
#include "tool_test_support.h"

namespace halvex::local_agent {
namespace {

using namespace testing;
using git::test::TempRepo;

TEST(GitTools, StatusShowsBranchAndChanges) {
  TempRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all();
  // A clean tree still answers with the branch line, so the reply is not empty.
  EXPECT_EQ(run_tool(repo.path(), "GitStatus", json::object()), answer("## main\n"));
  repo.write("a.txt", "two\n");
  repo.write("new.txt", "x\n");
  EXPECT_EQ(run_tool(repo.path(), "GitStatus", json::object()), answer("## main\n M a.txt\n?? new.txt\n"));
}

TEST(GitTools, FailuresCarryGitsOwnMessage) {
  // Git looks for a repository in parent folders too, so this folder must not lie inside one.
  git::test::TempDir plain("plain");
  auto status = run_tool(plain.path(), "GitStatus", json::object());
  EXPECT_TRUE(status.is_error);
  EXPECT_TRUE(status.text.starts_with("Couldn't read git status: fatal: not a git repository")) << status.text;
  // The folder "gone" was never created, so the diff fails too; only the tool's own prefix is
  // compared.
  auto diff = run_tool(plain.path() + "/gone", "GitDiff", json::object());
  EXPECT_TRUE(diff.is_error);
  EXPECT_TRUE(diff.text.starts_with("Couldn't read the diff: ")) << diff.text;
}

TEST(GitTools, DiffOfTheWorkTreeTheIndexOrOneFile) {
  TempRepo repo;
  repo.write("a.txt", "old\n");
  repo.write("b.txt", "bee\n");
  repo.commit_all();
  repo.write("a.txt", "new\n");
  repo.write("b.txt", "buzz\n");

  auto all = run_tool(repo.path(), "GitDiff", json::object());
  // Matching just the removed and added pair leaves the header lines of the diff free to vary.
  EXPECT_NE(all.text.find("-old\n+new\n"), std::string::npos) << all.text;
  EXPECT_NE(all.text.find("-bee\n+buzz\n"), std::string::npos) << all.text;
  auto one = run_tool(repo.path(), "GitDiff", {{"file_path", "b.txt"}});
  // Diff headers name the file, so the absence of "a.txt" shows that its whole section was left
  // out, not just its changed lines.
  EXPECT_EQ(one.text.find("a.txt"), std::string::npos) << one.text;
  EXPECT_NE(one.text.find("+buzz"), std::string::npos) << one.text;

  EXPECT_EQ(run_tool(repo.path(), "GitDiff", {{"staged", true}}), answer("No staged changes."));
  // Only the JSON value true selects the index; the text "true" diffs the work tree.
  EXPECT_EQ(run_tool(repo.path(), "GitDiff", {{"staged", "true"}}), all);
  // Staging one of the two files tells the two diffs apart: the index now holds "new", while
  // "buzz" exists only in the work tree.
  repo.git({"add", "a.txt"});
  auto staged = run_tool(repo.path(), "GitDiff", {{"staged", true}});
  EXPECT_NE(staged.text.find("+new"), std::string::npos) << staged.text;
  EXPECT_EQ(staged.text.find("buzz"), std::string::npos) << staged.text;
  // With both files staged the work tree equals the index, and an empty diff is reported as a
  // sentence.
  repo.git({"add", "b.txt"});
  EXPECT_EQ(run_tool(repo.path(), "GitDiff", json::object()), answer("No unstaged changes."));

  EXPECT_EQ(run_tool(repo.path(), "GitDiff", {{"file_path", "../x"}}), failure("That path is outside the project."));
}

TEST(GitTools, TheRepositorysConfigurationRunsNoProgram) {
  // A repository may name programs that git would run on status or diff; the agent's git runs none.
  TempRepo repo;
  // The marks lie outside the repository, so a program that did run would leave a trace without
  // altering the status or diff under test.
  git::test::TempDir marks("marks");
  repo.write("a.txt", "old\n");
  repo.commit_all();
  repo.write("a.txt", "new\n");
  repo.git({"config", "core.fsmonitor", "touch " + marks / "fsmonitor"});
  repo.git({"config", "diff.external", "touch " + marks / "external"});
  repo.write(".gitattributes", "*.txt diff=conv\n");
  // The attribute above ties *.txt to the driver "conv", and this supplies its command; neither
  // has an effect alone. Ending in cat keeps the diff text plausible if the command did run, so
  // the mark is what gives it away.
  repo.git({"config", "diff.conv.textconv", "touch " + marks / "textconv" + "; cat"});

  EXPECT_FALSE(run_tool(repo.path(), "GitStatus", json::object()).is_error);
  auto diff = run_tool(repo.path(), "GitDiff", json::object());
  // The real change must appear, otherwise missing marks could just mean that no diff was made.
  EXPECT_NE(diff.text.find("-old\n+new"), std::string::npos) << diff.text;
  for (const char* mark : {"fsmonitor", "external", "textconv"})
    EXPECT_FALSE(std::filesystem::exists(marks / mark)) << mark;
}

TEST(GitTools, LongOutputIsCutForTheModel) {
  TempRepo repo;
  repo.write("big.txt", "start\n");
  repo.commit_all();
  std::string lines;
  // Gives about 33,000 bytes of added text, far above the 6,000 that are kept.
  for (int i = 0; i < 2000; ++i) lines += "line number " + std::to_string(i) + "\n";
  repo.write("big.txt", lines);
  auto diff = run_tool(repo.path(), "GitDiff", json::object());
  EXPECT_FALSE(diff.is_error);
  EXPECT_TRUE(diff.text.ends_with("\n\u2026 trimmed")) << diff.text.substr(diff.text.size() - 40);
  // The limit applies to the diff itself and the notice comes on top: 6000 + 12 bytes, as the
  // ellipsis takes three bytes in UTF-8.
  EXPECT_EQ(diff.text.size(), 6000 + std::string("\n\u2026 trimmed").size());
}

TEST(GitTools, QuotingDoesNotCarryRestrictedGitOutsideTheProject) {
  git::test::TempDir outside("outside");
  git::test::write_file(outside / "secret", "the secret words\n");
  git::test::TempDir plain("plain");  // not a repository: git diff of two paths compares any files
  git::test::write_file(plain / "a.txt", "a\n");
  TempRepo repo;
  repo.write("a.txt", "a\n");
  // The subject contains spaces so that the last check can search for it with a quoted --grep.
  repo.commit_all("fix: a b");
  const std::string secret = outside / "secret";
  const std::string written = outside / "written";
  auto restricted = [](const std::string& folder, const std::string& command) {
    return run_tool(folder, "Shell", {{"command", command}}, AgentMode::Restricted);
  };

  // With full access the first command does print the file, so the refusals below are not
  // explained by git failing anyway.
  const std::string quoted_paths = "git diff \"" + secret + "\" \"/dev/null\"";
  EXPECT_NE(run_tool(plain.path(), "Shell", {{"command", quoted_paths}}).text.find("the secret words"),
            std::string::npos);
  // Blame and log need a repository, so those commands run in repo; the two diffs run in the plain
  // folder, where git compares arbitrary files.
  for (const auto& [folder, command] : std::vector<std::pair<std::string, std::string>>{
           {plain.path(), quoted_paths},
           {plain.path(), "git diff '--no-index' '" + secret + "' a.txt"},
           {repo.path(), "git blame '--contents' '" + secret + "' a.txt"},
           {repo.path(), "git log '--output=" + written + "'"},
           {repo.path(), "git log ${IFS}--output=" + written},
           {repo.path(), "git log --outp\"\"ut=" + written},
       }) {
    auto out = restricted(folder, command);
    EXPECT_TRUE(out.is_error) << command << "\n" << out.text;
    EXPECT_EQ(out.text.find("the secret words"), std::string::npos) << command;
  }
  // The log commands share one target, so a single check after the loop covers them.
  EXPECT_FALSE(std::filesystem::exists(written));

  // Ordinary quoting still reaches git, with the quotes removed by the shell.
  EXPECT_EQ(restricted(repo.path(), "git log --format='%s' --grep \"fix: a b\""), answer("exit 0\nfix: a b\n"));
}

}  // namespace
}  // namespace halvex::local_agent
