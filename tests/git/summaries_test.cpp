// git_status_brief, git_branch and git_overview: header and line parsing, real repositories.
#include "git/git.h"
#include "git_test_support.h"

namespace halvex::git {
namespace {

using test::FakeGit;
using test::TempDir;
using test::TempRepo;

// One row of the table. `rest` goes to parse_status_header as it stands, so it starts at the
// branch and lacks the "## " that git prints before it.
struct HeaderCase {
  // Also the suffix of the generated test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  const char* rest;
  StatusHeader expected;
  // Without this, googletest would describe a failing row by the raw bytes of the struct.
  friend void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }
};

class StatusHeaders : public ::testing::TestWithParam<HeaderCase> {};

// Compares field by field, so that a failure tells which part of the header was misread.
TEST_P(StatusHeaders, Parse) {
  StatusHeader got = parse_status_header(GetParam().rest);
  const StatusHeader& want = GetParam().expected;
  EXPECT_EQ(got.branch, want.branch);
  EXPECT_EQ(got.upstream, want.upstream);
  EXPECT_EQ(got.ahead, want.ahead);
  EXPECT_EQ(got.behind, want.behind);
}

// The rows fix the edges of the parser. Counts are 32-bit: 4294967295 is kept, 4294967296 turns
// into 0. One plus sign is accepted, so "+3" is 3, while "++2", "-1" and "x" give 0 without
// spoiling the other count. With "ahead 1, ahead 5" the later 5 stays. After "No commits yet on "
// the whole remainder is the branch, so its dots do not split off an upstream.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusHeaders,
    ::testing::Values(
        HeaderCase{"AheadAndBehind", "main...origin/main [ahead 2, behind 1]", {"main", "origin/main", 2, 1}},
        HeaderCase{"Gone", "main...origin/main [gone]", {"main", "origin/main", 0, 0}},
        HeaderCase{"NoUpstream", "main", {"main", std::nullopt, 0, 0}},
        HeaderCase{"NoCommitsYet", "No commits yet on main", {"main", std::nullopt, 0, 0}},
        HeaderCase{
            "NoCommitsYetKeepsDots", "No commits yet on dev...origin/dev", {"dev...origin/dev", std::nullopt, 0, 0}},
        HeaderCase{"Detached", "HEAD (no branch)", {"HEAD (no branch)", std::nullopt, 0, 0}},
        HeaderCase{"PlusAndJunk", "main...o/m [ahead +3, behind x]", {"main", "o/m", 3, 0}},
        HeaderCase{"BehindOnly", "feature/x...origin/feature/x [behind 4]]]", {"feature/x", "origin/feature/x", 0, 4}},
        HeaderCase{"LargestCount", "m...o/m [ahead 4294967295]", {"m", "o/m", 4294967295u, 0}},
        HeaderCase{"OverflowIsZero", "m...o/m [ahead 4294967296, behind 99999999999999999999]", {"m", "o/m", 0, 0}},
        HeaderCase{"SignsAndDoublePlusAreZero", "m...o/m [ahead -1, behind ++2]", {"m", "o/m", 0, 0}},
        HeaderCase{"LaterPartWins", "m...o/m [ahead 1, ahead 5,behind 2]", {"m", "o/m", 5, 2}},
        HeaderCase{"BlanksTrimmed", "  m  ...  o/m   [ ahead  7 ]", {"m", "o/m", 7, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A newline ends a line and takes at most one carriage return before it along.
TEST(GitLines, SplitLikeGitWritesThem) {
  using L = std::vector<std::string_view>;
  // The parentheses around L{...} keep the macro from splitting the list at its comma.
  EXPECT_EQ(split_git_lines("a\nb"), (L{"a", "b"}));
  EXPECT_EQ(split_git_lines("a\r\nb\r\n"), (L{"a", "b"}));
  // The blank line in the middle counts, but the final newline does not open another line.
  EXPECT_EQ(split_git_lines("a\n\nb\n"), (L{"a", "", "b"}));
  // With no newline behind it, the carriage return is part of the text.
  EXPECT_EQ(split_git_lines("x\r"), (L{"x\r"}));
  EXPECT_EQ(split_git_lines("a\r\r\n"), (L{"a\r"}));
  // Empty output means no lines, not one empty line; otherwise a caller that counts lines would
  // see one entry in a clean repository.
  EXPECT_EQ(split_git_lines(""), L{});
}

// A repository whose main is two commits ahead of origin/main and one behind it, with one
// modified file and an untracked folder holding two files.
struct TrackedRepo : TempRepo {
  TrackedRepo() {
    write("f.txt", "1\n");
    commit_all("base");
    // This branch supplies the one commit that main lacks, which makes main one behind.
    git({"checkout", "-q", "-b", "side"});
    write("side.txt", "s\n");
    commit_all("upstream work");
    git({"update-ref", "refs/remotes/origin/main", "side"});
    git({"checkout", "-q", "main"});
    // Needs -D because side is not merged into main. The commit stays reachable through
    // origin/main.
    git({"branch", "-q", "-D", "side"});
    // An upstream without any network: a remote that is never fetched, and its ref set by hand.
    git({"config", "remote.origin.url", path() + "/nowhere"});
    // Git uses this mapping to turn refs/heads/main on the remote into refs/remotes/origin/main.
    // Without it, main would have no upstream to be compared with.
    git({"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    git({"config", "branch.main.remote", "origin"});
    git({"config", "branch.main.merge", "refs/heads/main"});
    write("f.txt", "2\n");
    commit_all("second");
    write("f.txt", "3\n");
    commit_all("third");
    // From here on nothing is committed, so these writes are what status reports.
    write("f.txt", "4\n");
    write("d/one", "1\n");
    write("d/two", "2\n");
  }
};

TEST(GitStatusBrief, CountsEntriesAndReadsTheBranch) {
  TrackedRepo repo;
  auto brief = git_status_brief(repo.path());
  ASSERT_TRUE(brief.has_value()) << brief.error();
  // Two entries from three changed files: f.txt, and d/ once for both files inside it.
  EXPECT_EQ(to_json(*brief).dump(), R"({"branch":"main","dirty":2})");
}

TEST(GitOverview, ReadsUpstreamFilesAndCommits) {
  TrackedRepo repo;
  auto overview = git_overview(repo.path());
  ASSERT_TRUE(overview.has_value()) << overview.error();
  EXPECT_EQ(overview->branch, "main");
  EXPECT_EQ(overview->upstream, "origin/main");
  EXPECT_EQ(overview->ahead, 2u);
  EXPECT_EQ(overview->behind, 1u);
  EXPECT_FALSE(overview->clean);
  ASSERT_EQ(overview->files.size(), 2u);
  // Git prints " M" for a change that is not staged; the code is expected without the blank.
  EXPECT_EQ(overview->files[0].code, "M");
  EXPECT_EQ(overview->files[0].path, "f.txt");
  EXPECT_EQ(overview->files[1].code, "??");
  EXPECT_EQ(overview->files[1].path, "d/");
  // base, second and third, newest first. The commit made on side is not in main's history and
  // must not appear.
  ASSERT_EQ(overview->commits.size(), 3u);
  EXPECT_EQ(overview->commits[0].hash, repo.head_short());
  EXPECT_EQ(overview->commits[0].subject, "third");
  EXPECT_EQ(overview->commits[2].subject, "base");
  EXPECT_EQ(overview->commits[0].author, "Test Person");
  // The age depends on the clock, so only its presence can be checked.
  EXPECT_FALSE(overview->commits[0].age.empty());
}

// Works on a hand-built value without git, because comparing the dumped text also fixes the order
// of the keys.
TEST(GitOverview, AnswerKeepsItsKeyOrder) {
  GitOverview overview{"main", "origin/main", 2, 1, false, {{"M", "f.txt"}}, {{"abc1234", "fix", "2 hours ago", "A"}}};
  EXPECT_EQ(to_json(overview).dump(),
            R"({"branch":"main","upstream":"origin/main","ahead":2,"behind":1,"clean":false,)"
            R"("files":[{"code":"M","path":"f.txt"}],)"
            R"("commits":[{"hash":"abc1234","subject":"fix","age":"2 hours ago","author":"A"}]})");
  // A missing upstream is written as null rather than left out, and a default overview counts as
  // clean.
  EXPECT_EQ(to_json(GitOverview{}).dump(),
            R"({"branch":"","upstream":null,"ahead":0,"behind":0,"clean":true,"files":[],"commits":[]})");
}

// Paths are handed on as git prints them: a rename stays "old -> new" in one string, and a quoted
// name keeps its quotes and backslashes.
TEST(GitOverview, KeepsGitsTextForRenamesAndQuotedNames) {
  TempRepo repo;
  repo.write("old.txt", "moving\n");
  repo.commit_all();
  // git mv stages the move, so status can report one rename instead of a deletion and an untracked
  // file.
  repo.git({"mv", "old.txt", "new.txt"});
  repo.write("a\"b", "quoted\n");
  auto overview = git_overview(repo.path());
  ASSERT_TRUE(overview.has_value()) << overview.error();
  ASSERT_EQ(overview->files.size(), 2u);
  EXPECT_EQ(overview->files[0].code, "R");
  EXPECT_EQ(overview->files[0].path, "old.txt -> new.txt");
  EXPECT_EQ(overview->files[1].code, "??");
  EXPECT_EQ(overview->files[1].path, "\"a\\\"b\"");
  EXPECT_TRUE(overview->upstream == std::nullopt);
}

// Commit fields are separated by the byte 0x1f, and a subject may contain that byte. The extra
// separator pushes each later field one place on: "two" lands in the age, and the age in the
// author.
TEST(GitOverview, UnitSeparatorInASubjectShiftsTheFields) {
  TempRepo repo;
  repo.write("a", "1\n");
  repo.git({"add", "a"});
  // The escape ends after 1f because t is not a hex digit.
  repo.git({"commit", "-q", "-m", "one\x1ftwo"});
  auto overview = git_overview(repo.path());
  ASSERT_TRUE(overview.has_value()) << overview.error();
  ASSERT_EQ(overview->commits.size(), 1u);
  EXPECT_EQ(overview->commits[0].subject, "one");
  EXPECT_EQ(overview->commits[0].age, "two");
  EXPECT_NE(overview->commits[0].author, "Test Person");  // the age moved here
}

// The summaries differ here: git_status_brief and git_branch give the short hash, while
// git_overview keeps the words of git's header.
TEST(GitSummaries, DetachedHead) {
  TempRepo repo;
  repo.write("a", "1\n");
  repo.commit_all();
  repo.git({"checkout", "-q", "--detach"});
  std::string detached = "detached @ " + repo.head_short();

  auto brief = git_status_brief(repo.path());
  ASSERT_TRUE(brief.has_value()) << brief.error();
  EXPECT_EQ(brief->branch, detached);
  EXPECT_EQ(brief->dirty, 0u);
  EXPECT_EQ(git_branch(repo.path()).value_or("?"), detached);
  auto overview = git_overview(repo.path());
  ASSERT_TRUE(overview.has_value()) << overview.error();
  EXPECT_EQ(overview->branch, "HEAD (no branch)");
  EXPECT_TRUE(overview->clean);
}

// Git log fails when a branch has no commits, yet the overview must still succeed, with an empty
// list. The branch name is known even before the first commit.
TEST(GitSummaries, RepositoryWithoutCommits) {
  TempRepo repo;
  repo.write("a", "1\n");
  auto brief = git_status_brief(repo.path());
  ASSERT_TRUE(brief.has_value()) << brief.error();
  EXPECT_EQ(brief->branch, "main");
  EXPECT_EQ(brief->dirty, 1u);
  EXPECT_EQ(git_branch(repo.path()).value_or("?"), "main");
  auto overview = git_overview(repo.path());
  ASSERT_TRUE(overview.has_value()) << overview.error();
  EXPECT_EQ(overview->branch, "main");
  EXPECT_TRUE(overview->commits.empty());
}

// Git's own message is passed on, and the three functions must agree on it word for word.
TEST(GitSummaries, FolderOutsideARepositoryIsGitsComplaint) {
  TempDir plain("plain");
  auto brief = git_status_brief(plain.path());
  ASSERT_FALSE(brief.has_value());
  EXPECT_TRUE(brief.error().starts_with("fatal: not a git repository")) << brief.error();
  auto overview = git_overview(plain.path());
  ASSERT_FALSE(overview.has_value());
  EXPECT_EQ(overview.error(), brief.error());
  auto branch = git_branch(plain.path());
  ASSERT_FALSE(branch.has_value());
  EXPECT_EQ(branch.error(), brief.error());

  // An existing file passes the folder check; git then says why it cannot work there.
  test::write_file(plain / "file", "x");
  auto on_file = git_status_brief(plain / "file");
  ASSERT_FALSE(on_file.has_value());
  EXPECT_NE(on_file.error(), "That path no longer exists.");
  EXPECT_FALSE(on_file.error().empty());
}

TEST(GitSummaries, GoneFolderIsRefusedWithoutRunningGit) {
  TempDir plain("plain");
  FakeGit fake(FakeGit::recorder());
  // Four paths that must be refused: empty, missing, relative, and one with a NUL byte inside. The
  // last needs an explicit length to keep the NUL; a C call would stop there and find the existing
  // folder.
  for (const std::string& path :
       {std::string(), plain / "missing", std::string("relative"), plain.path() + std::string("\0x", 2)}) {
    EXPECT_EQ(git_status_brief(path).error(), "That path no longer exists.") << path;
    EXPECT_EQ(git_branch(path).error(), "That path no longer exists.") << path;
    EXPECT_EQ(git_overview(path).error(), "That path no longer exists.") << path;
  }
  // The error text alone would not prove that git was never started.
  EXPECT_FALSE(fake.ran());
}

TEST(GitSummaries, MissingGitIsTheSpawnSentence) {
  TempDir plain("plain");
  TempDir empty("nogit");
  // Copied into a string, because setenv may invalidate the pointer that getenv returned.
  std::string saved = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  auto brief = git_status_brief(plain.path());
  ::setenv("PATH", saved.c_str(), 1);
  // PATH is already restored at this point: a failing ASSERT leaves the test at once, and later
  // tests would otherwise run without git.
  ASSERT_FALSE(brief.has_value());
  EXPECT_EQ(brief.error(), "Couldn't run git (No such file or directory (os error 2)). Is git installed and on PATH?");
}

}  // namespace
}  // namespace halvex::git
