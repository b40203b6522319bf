// git_stage, git_unstage, git_file_diff and git_commit against real repositories.
#include <sys/stat.h>

#include "framework/core/text.h"
#include "git/git.h"
#include "git_test_support.h"
#include "project/path_rule.h"

namespace halvex::git {
namespace {

using test::FakeGit;
using test::TempDir;
using test::TempRepo;

// The same rule the commands are wired with.
const PathRule kRule = [](const std::string& root, const std::string& rel) {
  // Commands receive the rule as a callable from root and relative name to a Result, so a test can
  // pass a different one.
  return project::resolve_project_path(root, rel);
};

// Stages through the code under test with the real rule; set-up steps that should not depend on it
// call repo.git instead.
Result<void> stage(const TempRepo& repo, std::vector<std::string> files) {
  return git_stage(repo.path(), files, kRule);
}
Result<void> unstage(const TempRepo& repo, std::vector<std::string> files) {
  return git_unstage(repo.path(), files, kRule);
}
// Takes a folder rather than a TempRepo. Mind the order of the two flags: staged comes first, then
// untracked.
Result<std::string> diff(const std::string& project, const std::string& file, bool staged, bool untracked) {
  return git_file_diff(project, file, staged, untracked, kRule);
}

TEST(GitStage, RefusesBeforeAnyGitRun) {
  TempRepo repo;
  repo.write("ok.txt", "1\n");
  {
    // The block limits the fake's life: its destructor puts PATH back before the checks further
    // down.
    FakeGit fake(FakeGit::recorder());
    EXPECT_EQ(git_stage(repo.path(), {}, kRule).error(), "No files selected.");
    EXPECT_EQ(git_unstage(repo.path(), {}, kRule).error(), "No files selected.");
    // The good name comes first on purpose: one bad name must refuse the whole list before git
    // starts, not after staging part of it.
    EXPECT_EQ(git_stage(repo.path(), {"ok.txt", "../x"}, kRule).error(), "That path is outside the project.");
    EXPECT_EQ(git_unstage(repo.path(), {"ok.txt", "/etc/passwd"}, kRule).error(), "That path is outside the project.");
    EXPECT_EQ(git_stage(repo.path(), {std::string("ok.txt\0../x", 11)}, kRule).error(),
              "That path is outside the project.");
    EXPECT_EQ(git_stage(repo / "gone", {"ok.txt"}, kRule).error(), "That project folder no longer exists.");
    EXPECT_EQ(git_stage("", {"ok.txt"}, kRule).error(), "That project folder no longer exists.");
    EXPECT_FALSE(fake.ran());
  }
  // Whatever the rule answers is the answer.
  PathRule refusing = [](const std::string&, const std::string& rel) -> Result<std::string> {
    return fail("Couldn't resolve that path: " + rel);
  };
  // The rule's own error text must come back unchanged, so callers can tell a path that could not
  // be resolved from one that lies outside.
  EXPECT_EQ(git_stage(repo.path(), {"ok.txt"}, refusing).error(), "Couldn't resolve that path: ok.txt");
  EXPECT_EQ(repo.status_of("ok.txt"), "??");
}

// Names that git would otherwise read as options, globs or pathspec magic.
class LiteralNames : public ::testing::TestWithParam<std::string> {};

// The set holds each odd name next to files it would hit if git interpreted it. As a glob "*.txt"
// also matches a.txt, and as magic ":(exclude)a.txt" means everything except a.txt, so checking
// all names shows any spill.
TEST_P(LiteralNames, StageAndUnstageTouchOnlyTheNamedFile) {
  const std::vector<std::string> all = {"-rf",       "*.txt",    "a.txt",           "b.txt", "a b.txt",
                                        "new\nline", "[ab].txt", ":(exclude)a.txt", "-"};
  TempRepo repo;
  for (const auto& name : all) repo.write(name, "1\n");
  repo.commit_all();
  for (const auto& name : all) repo.write(name, "2\n");

  const std::string& named = GetParam();
  ASSERT_TRUE(stage(repo, {named})) << named;
  // The first status column is the index and the second the work tree, so "M " is staged and " M"
  // is changed on disk only.
  for (const auto& name : all) EXPECT_EQ(repo.status_of(name), name == named ? "M " : " M") << name;
  ASSERT_TRUE(unstage(repo, {named})) << named;
  for (const auto& name : all) EXPECT_EQ(repo.status_of(name), " M") << name;
}

// Test names may hold only letters, digits and underscores, so the cases are named by position,
// Name0 and up.
INSTANTIATE_TEST_SUITE_P(Table, LiteralNames,
                         ::testing::Values("-rf", "*.txt", "a b.txt", "new\nline", "[ab].txt", ":(exclude)a.txt", "-"),
                         [](const auto& info) { return "Name" + std::to_string(info.index); });

TEST(GitStage, TopMagicCannotReachOutsideASubFolderProject) {
  TempRepo repo;
  repo.write("lib/secret.txt", "1\n");
  // A real folder called ":(top)lib" inside web. Read as pathspec magic, the same text would mean
  // lib/secret.txt counted from the top of the repository.
  repo.write("web/:(top)lib/secret.txt", "1\n");
  repo.commit_all();
  repo.write("lib/secret.txt", "2\n");
  repo.write("web/:(top)lib/secret.txt", "2\n");

  // The project here is the web folder, not the repository root, so a change in lib must stay out
  // of its reach.
  ASSERT_TRUE(git_stage(repo / "web", {":(top)lib/secret.txt"}, kRule));
  EXPECT_EQ(repo.status_of("web/:(top)lib/secret.txt"), "M ");
  EXPECT_EQ(repo.status_of("lib/secret.txt"), " M");
}

TEST(GitStage, StagesNewAndDeletedFiles) {
  TempRepo repo;
  repo.write("gone.txt", "1\n");
  repo.commit_all();
  // The name then has no file behind it, so staging cannot demand that a path exists; a deletion
  // is staged as "D ".
  std::remove((repo / "gone.txt").c_str());
  repo.write("fresh.txt", "new\n");
  ASSERT_TRUE(stage(repo, {"gone.txt", "fresh.txt"}));
  EXPECT_EQ(repo.status_of("gone.txt"), "D ");
  EXPECT_EQ(repo.status_of("fresh.txt"), "A ");
}

// git passes over these without staging anything and still answers success.
TEST(GitStage, ANameGitCannotStageIsRefused) {
  TempRepo repo;
  repo.write("ok.txt", "1\n");
  // A FIFO is neither a file, a folder nor a symbolic link. Nothing opens it here, since that
  // would block waiting for the other end.
  ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(stage(repo, {"ok.txt", "pipe"}).error(),
            "git can't stage pipe: only files, folders and symbolic links can be staged.");
  EXPECT_EQ(repo.status_of("ok.txt"), "??");  // nothing was staged
  // The link points at the FIFO, so the type check has to look at the link itself and not at its
  // target.
  ASSERT_EQ(::symlink("pipe", (repo / "link").c_str()), 0);
  ASSERT_TRUE(stage(repo, {"ok.txt", "link"}));  // a link is staged as a link
  EXPECT_EQ(repo.status_of("link"), "A ");
}

TEST(GitStage, ArgumentListTheSystemRefusesIsTheSpawnSentence) {
  TempRepo repo;
  // One argument past the kernel's per-argument limit (128 KiB) makes the start itself fail.
  auto refused = stage(repo, {std::string(200'000, 'a')});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Couldn't run git (Argument list too long (os error 7)). Is git installed and on PATH?");
}

TEST(GitUnstage, BeforeTheFirstCommitFilesBecomeUntrackedAndStayOnDisk) {
  TempRepo repo;
  repo.write("a.txt", "staged\n");
  repo.write("b.txt", "staged\n");
  ASSERT_TRUE(stage(repo, {"a.txt", "b.txt"}));
  repo.write("a.txt", "changed again after staging\n");
  // The hard case: a.txt has staged content that matches neither the disk nor any commit.
  ASSERT_EQ(repo.status_of("a.txt"), "AM");

  // There is no HEAD to restore from yet, so unstaging has to drop the entries from the index and
  // leave the files alone.
  ASSERT_TRUE(unstage(repo, {"a.txt", "b.txt"}));
  EXPECT_EQ(repo.status_of("a.txt"), "??");
  EXPECT_EQ(repo.status_of("b.txt"), "??");
  EXPECT_EQ(test::read_file(repo / "a.txt"), "changed again after staging\n");
  EXPECT_EQ(test::read_file(repo / "b.txt"), "staged\n");
}

TEST(GitUnstage, WithCommitsRestoresTheIndexFromHead) {
  TempRepo repo;
  repo.write("mod.txt", "1\n");
  repo.write("old.txt", "moving file\n");
  repo.commit_all();
  repo.write("mod.txt", "2\n");
  repo.write("added.txt", "new\n");
  repo.git({"add", "mod.txt", "added.txt"});
  // git mv stages two changes, the removal of old.txt and the addition of new.txt, so both names
  // are passed to unstage below.
  repo.git({"mv", "old.txt", "new.txt"});

  ASSERT_TRUE(unstage(repo, {"mod.txt", "added.txt", "new.txt", "old.txt"}));
  EXPECT_EQ(repo.status_of("mod.txt"), " M");
  EXPECT_EQ(repo.status_of("added.txt"), "??");
  EXPECT_EQ(repo.status_of("new.txt"), "??");
  // The index has old.txt again but the disk does not, because the move on disk is not undone.
  EXPECT_EQ(repo.status_of("old.txt"), " D");
  EXPECT_EQ(test::read_file(repo / "mod.txt"), "2\n");
}

TEST(GitUnstage, GitsComplaintIsTheAnswer) {
  TempRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all();
  // The name is inside the project, so the rule lets it pass and git is the one that refuses it.
  auto result = unstage(repo, {"never-known.txt"});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("error: pathspec 'never-known.txt' did not match")) << result.error();
}

TEST(GitFileDiff, PicksTheFormFromTheFlags) {
  TempRepo repo;
  repo.write("f.txt", "one\n");
  repo.write("gone.txt", "bye\n");
  repo.commit_all();
  repo.write("f.txt", "two\n");
  repo.git({"add", "f.txt"});
  // f.txt now has three versions: "one" in HEAD, "two" in the index and "three" on disk. Each form
  // of the diff can be told apart by the pair it shows.
  repo.write("f.txt", "three\n");
  std::remove((repo / "gone.txt").c_str());
  repo.write("new.txt", "brand new\n");

  // Unstaged compares the index with the disk, hence two to three.
  auto worktree = diff(repo.path(), "f.txt", false, false);
  ASSERT_TRUE(worktree.has_value()) << worktree.error();
  EXPECT_TRUE(worktree->starts_with("diff --git a/f.txt b/f.txt\n")) << *worktree;
  EXPECT_NE(worktree->find("-two\n+three\n"), std::string::npos) << *worktree;

  // Staged compares HEAD with the index, hence one to two.
  auto staged = diff(repo.path(), "f.txt", true, false);
  ASSERT_TRUE(staged.has_value()) << staged.error();
  EXPECT_NE(staged->find("-one\n+two\n"), std::string::npos) << *staged;

  // git exits with 1 for an untracked file; that is the normal case, not a failure.
  for (bool staged_flag : {false, true}) {
    // Both values of the staged flag must give the same answer: untracked decides the form by
    // itself.
    auto untracked = diff(repo.path(), "new.txt", staged_flag, true);
    ASSERT_TRUE(untracked.has_value()) << untracked.error();
    EXPECT_TRUE(untracked->starts_with("diff --git a/new.txt b/new.txt\nnew file mode")) << *untracked;
    EXPECT_TRUE(untracked->ends_with("+brand new\n")) << *untracked;
  }

  auto deleted = diff(repo.path(), "gone.txt", false, false);
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_NE(deleted->find("deleted file mode"), std::string::npos) << *deleted;

  EXPECT_EQ(diff(repo.path(), "../f.txt", false, false).error(), "That path is outside the project.");
  // If the diff failed, the fallback "?" makes this a plain mismatch instead of a call to back()
  // on an empty string.
  EXPECT_EQ(diff(repo.path(), "f.txt", false, false).value_or("?").back(), '\n');
}

TEST(GitFileDiff, BinaryFilesAreNamedNotDumped) {
  TempRepo repo;
  // The length is given because the first byte is NUL, which would end a plain literal. That NUL
  // is also what makes git treat the file as binary.
  repo.write("bin.dat", std::string("\0\1\2\3", 4));
  repo.commit_all();
  repo.write("bin.dat", std::string("\0\1\2\4", 4));
  repo.write("new.bin", std::string("\0\xff", 2));
  auto tracked = diff(repo.path(), "bin.dat", false, false);
  ASSERT_TRUE(tracked.has_value()) << tracked.error();
  EXPECT_NE(tracked->find("Binary files a/bin.dat and b/bin.dat differ\n"), std::string::npos) << *tracked;
  auto untracked = diff(repo.path(), "new.bin", false, true);
  ASSERT_TRUE(untracked.has_value()) << untracked.error();
  EXPECT_NE(untracked->find("Binary files /dev/null and b/new.bin differ\n"), std::string::npos) << *untracked;
}

TEST(GitFileDiff, LongDiffIsCutWithTheMarker) {
  TempRepo repo;
  // The euro sign takes three bytes, so a cut at a fixed byte count can land inside one.
  std::string line = "text \xE2\x82\xAC with a euro sign in every line\n";
  std::string big;
  while (big.size() < 600'000) big += line;
  repo.write("big.txt", big);
  auto cut = diff(repo.path(), "big.txt", false, true);
  ASSERT_TRUE(cut.has_value()) << cut.error();
  EXPECT_TRUE(cut->ends_with("\n\u2026 diff truncated \u2026\n"));
  EXPECT_LE(cut->size(), kDiffCap + kDiffCutMarker.size());
  // With the 24-byte marker the result is between kDiffCap + 20 and kDiffCap + 24 bytes, so the
  // cut may give up a few bytes to end on a whole character but no more.
  EXPECT_GT(cut->size(), kDiffCap - 4 + kDiffCutMarker.size() - 1);
  // utf8_lossy replaces broken sequences, so getting the text back unchanged means that no
  // character was split.
  EXPECT_EQ(utf8_lossy(*cut), *cut);

  // A file far larger than the cut is never read whole; the answer is the same cut.
  std::string huge;
  while (huge.size() < 64 * 1024 * 1024) huge += big;
  // 64 MiB is well past the 16 MiB at which run_git refuses by default, so success here requires
  // the diff run to cut at its limit rather than fail.
  repo.write("huge.log", huge);
  auto huge_cut = diff(repo.path(), "huge.log", false, true);
  ASSERT_TRUE(huge_cut.has_value()) << huge_cut.error();
  EXPECT_TRUE(huge_cut->ends_with(kDiffCutMarker));
  EXPECT_LE(huge_cut->size(), kDiffCap + kDiffCutMarker.size());
}

TEST(CutDiff, KeepsWholeCharactersAndMarksTheCut) {
  // Two newlines, two ellipses of 3 bytes each, two blanks and the 14 letters and blank of "diff
  // truncated" make 24.
  EXPECT_EQ(kDiffCutMarker.size(), 24u);
  std::string exact(kDiffCap, 'a');
  // A text of exactly kDiffCap bytes is left whole; one byte more drops that byte and adds the
  // marker.
  EXPECT_EQ(cut_diff(exact), exact);
  EXPECT_EQ(cut_diff(exact + "b"), exact + std::string(kDiffCutMarker));
  struct Case {
    size_t lead;      // ASCII bytes before the character
    std::string chr;  // a character that straddles byte kDiffCap
    size_t kept;      // bytes kept before the marker
  } cases[] = {
      {kDiffCap - 1, "\xE2\x82\xAC", kDiffCap - 1},      // 3 bytes starting just before the cut
      {kDiffCap - 2, "\xF0\x9F\x98\x80", kDiffCap - 2},  // 4 bytes
      {kDiffCap - 1, "\xC3\xA9", kDiffCap - 1},          // 2 bytes
      {kDiffCap, "\xC3\xA9", kDiffCap},                  // starts exactly at the cut
  };
  for (const auto& c : cases) {
    // The tail puts each text past the limit. In the first case the euro sign covers bytes
    // kDiffCap - 1 to kDiffCap + 1, so cutting at kDiffCap would keep one stray byte, and the cut
    // moves back to kDiffCap - 1.
    std::string text = std::string(c.lead, 'a') + c.chr + "tail";
    EXPECT_EQ(cut_diff(text), std::string(c.kept, 'a') + std::string(kDiffCutMarker)) << c.lead;
  }
  // Nothing but continuation bytes: the cut steps back to the start.
  EXPECT_EQ(cut_diff(std::string(kDiffCap + 1, '\x80')), std::string(kDiffCutMarker));
}

TEST(GitCommit, RefusalsComeBeforeCommitting) {
  TempRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all();
  // Kept so that the refusals below can be shown to have created no commit.
  std::string head = repo.head_short();
  {
    FakeGit fake(FakeGit::recorder());
    EXPECT_EQ(git_commit(repo.path(), " \n\t\r\n ").error(), "Write a commit message first.");
    EXPECT_EQ(git_commit(repo.path(), "").error(), "Write a commit message first.");
    EXPECT_EQ(git_commit("", "message").error(), "That project folder no longer exists.");
    EXPECT_FALSE(fake.ran());
  }
  repo.write("a.txt", "2\n");
  // Needs the real git, unlike the refusals above: the file differs on disk, but the index still
  // equals HEAD.
  EXPECT_EQ(git_commit(repo.path(), "only the work tree changed").error(), "Nothing is staged.");
  EXPECT_EQ(repo.head_short(), head);
  // Something must be staged now, or the next call could be refused for an empty index and not for
  // its message.
  repo.git({"add", "a.txt"});
  // The length 9 is 3 + 1 + 5. Passed on as a C string the message would become just "cut", so it
  // is refused instead of shortened.
  EXPECT_EQ(git_commit(repo.path(), std::string("cut\0short", 9)).error(),
            "git can't be given a name or text that contains a NUL character.");
  EXPECT_EQ(repo.head_short(), head);
}

TEST(GitCommit, CommitsTheTrimmedMessageAndAnswersTheShortHash) {
  TempRepo repo;
  struct Case {
    std::string message;
    std::string stored;
  } cases[] = {
      {"\n\nfix: x\n\n", "fix: x\n"},
      {"  title\n\nbody line\n  ", "title\n\nbody line\n"},
      {"-m looks like an option", "-m looks like an option\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The number changes on each round, so there is always a new change to stage and commit.
    repo.write("f.txt", std::to_string(++n) + "\n");
    ASSERT_TRUE(stage(repo, {"f.txt"}));
    auto hash = git_commit(repo.path(), c.message);
    ASSERT_TRUE(hash.has_value()) << hash.error();
    EXPECT_EQ(*hash, repo.head_short());
    // %B prints the message with its own final newline and log adds another, so "fix: x" comes
    // back followed by two newlines.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), c.stored + "\n");
  }
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "3\n");
}

TEST(GitCommit, HookRefusalIsGitsMessage) {
  TempRepo repo;
  repo.write("a.txt", "1\n");
  repo.git({"add", "a.txt"});
  // The hook lives in the repository itself and runs only if its file is executable, so the mode
  // is set right after writing it.
  test::write_file(repo / ".git/hooks/pre-commit", "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n");
  ::chmod((repo / ".git/hooks/pre-commit").c_str(), 0755);
  auto refused = git_commit(repo.path(), "first");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "hook says no");
  // A refused commit leaves the index as it was, so the file is still staged for another try.
  EXPECT_EQ(repo.status_of("a.txt"), "A ");
}

// A repository whose own config names a pager, an editor, an external diff, a text conversion
// and an fsmonitor hook: none of them may run, whatever the commands do.
TEST(GitHardening, RepositoryConfigCannotRunPrograms) {
  TempRepo repo;
  std::string marker = repo / "ran.log";
  std::string tool = repo / "tool.sh";
  // Each start appends the tool's name and arguments to the marker file, so one file shows whether
  // any of the settings took effect.
  test::write_file(tool, "#!/bin/sh\necho \"$0 $*\" >> '" + marker + "'\necho 'not a diff'\n");
  ::chmod(tool.c_str(), 0755);
  // Ties the .txt files to the "conv" driver; without this line the diff.conv settings below would
  // never apply to f.txt.
  repo.write(".gitattributes", "*.txt diff=conv\n");
  repo.write("f.txt", "one\n");
  repo.commit_all();
  // The settings come after the first commit because repo.git runs git without the runner's
  // protective options, and a plain add could start the fsmonitor tool. For the same reason do not
  // add repo.git or status_of calls between here and the marker check.
  repo.git({"config", "core.pager", tool});
  repo.git({"config", "pager.diff", tool});
  repo.git({"config", "core.editor", tool});
  repo.git({"config", "sequence.editor", tool});
  repo.git({"config", "diff.external", tool});
  repo.git({"config", "diff.conv.textconv", tool});
  repo.git({"config", "diff.conv.command", tool});
  repo.git({"config", "core.fsmonitor", tool});
  test::write_file(repo / ".git/info/exclude", "ran.log\ntool.sh\n");

  repo.write("f.txt", "two\n");
  repo.write("new.txt", "fresh\n");
  ASSERT_TRUE(git_changes(repo.path()).has_value());
  ASSERT_TRUE(git_status_brief(repo.path()).has_value());
  ASSERT_TRUE(git_overview(repo.path()).has_value());
  auto worktree = diff(repo.path(), "f.txt", false, false);
  auto untracked = diff(repo.path(), "new.txt", false, true);
  // The order matters: the work tree diff is taken before staging, and the staged diff between
  // staging and the commit, since each would be empty at another time.
  ASSERT_TRUE(stage(repo, {"f.txt"}));
  auto staged = diff(repo.path(), "f.txt", true, false);
  ASSERT_TRUE(git_commit(repo.path(), "through the hardened runner").has_value());
  ASSERT_TRUE(stage(repo, {"new.txt"}));
  ASSERT_TRUE(unstage(repo, {"new.txt"}));

  // On failure the message prints the marker file, which names the arguments of every start.
  EXPECT_FALSE(std::filesystem::exists(marker)) << test::read_file(marker);
  // Both diffs show the same change, once from the disk and once from the index. Had the tool
  // replaced git's diff, its "not a diff" line would be here instead.
  for (const auto* d : {&worktree, &staged}) {
    ASSERT_TRUE(d->has_value()) << d->error();
    EXPECT_NE((*d)->find("-one\n+two\n"), std::string::npos) << **d;
  }
  ASSERT_TRUE(untracked.has_value()) << untracked.error();
  EXPECT_NE(untracked->find("+fresh\n"), std::string::npos) << *untracked;
}

}  // namespace
}  // namespace halvex::git
