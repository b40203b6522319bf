// git_changes: the status records, real repositories in every state, and the failure paths.
#include <algorithm>

#include "git/git.h"
#include "git_test_support.h"

namespace halvex::git {
namespace {

using test::FakeGit;
using test::TempDir;
using test::TempRepo;

GitChange change(std::string path, std::string index, std::string worktree,
                 std::optional<std::string> from = std::nullopt) {
  return {std::move(path), std::move(index), std::move(worktree), std::move(from)};
}

std::vector<GitChange> changes_of(const std::string& path) {
  auto listed = git_changes(path);
  EXPECT_TRUE(listed.has_value()) << listed.error();
  return listed ? listed->changes : std::vector<GitChange>{};
}

struct RecordCase {
  const char* name;
  std::string text;
  std::string prefix;
  std::vector<GitChange> expected;
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
};

class StatusRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(StatusRecords, Parse) {
  EXPECT_EQ(parse_status_records(GetParam().text, GetParam().prefix), GetParam().expected);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, StatusRecords,
    ::testing::Values(
        RecordCase{"StagedRename", "R  new.txt\0old.txt\0"s, "", {change("new.txt", "R", " ", "old.txt")}},
        RecordCase{"CopyAndWorktreeRename",
                   "C  copy\0src\0 R x\0y\0"s,
                   "",
                   {change("copy", "C", " ", "src"), change("x", " ", "R", "y")}},
        RecordCase{"PlainLettersHaveNoSource",
                   " M a\0?? b c\0A  -rf\0UU f\0"s,
                   "",
                   {change("a", " ", "M"), change("b c", "?", "?"), change("-rf", "A", " "), change("f", "U", "U")}},
        RecordCase{"RenameWithoutFollowingRecord", "R  last"s, "", {change("last", "R", " ")}},
        RecordCase{"MisshapenRecordsAreSkipped", "M\0 M\0\xC3\xA9M x\0MMxy\0 M ok\0"s, "", {change("ok", " ", "M")}},
        RecordCase{"SourceIsTakenWithoutChecks",
                   "R  n\0x\0 M after\0"s,
                   "",
                   {change("n", "R", " ", "x"), change("after", " ", "M")}},
        RecordCase{"PrefixIsRemovedWhereItLeads",
                   " M web/src/a.ts\0R  web/new\0lib/old\0?? web\0"s,
                   "web/",
                   {change("src/a.ts", " ", "M"), change("new", "R", " ", "lib/old"), change("web", "?", "?")}},
        RecordCase{"EmptyOutput", "", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GitChanges, ListsEveryKindOfChangeInGitsOrder) {
  TempRepo repo;
  // Distinct contents, so git pairs the rename with its real source.
  for (const char* name : {"mod.txt", "staged.txt", "del.txt", "old.txt", "both.txt"})
    repo.write(name, std::string("first version of ") + name + "\n");
  repo.commit_all();
  repo.write("mod.txt", "v2\n");
  repo.write("staged.txt", "v2\n");
  repo.git({"add", "staged.txt"});
  repo.write("both.txt", "v2\n");
  repo.git({"add", "both.txt"});
  repo.write("both.txt", "v3\n");
  repo.git({"rm", "-q", "del.txt"});
  repo.git({"mv", "old.txt", "new.txt"});
  repo.write("added.txt", "new\n");
  repo.git({"add", "added.txt"});
  repo.write("u/x.txt", "x\n");
  repo.write("u/deep/z.txt", "z\n");

  auto listed = git_changes(repo.path());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_TRUE(listed->is_repo);
  EXPECT_EQ(listed->branch, "main");
  EXPECT_TRUE(listed->has_commits);
  EXPECT_EQ(listed->changes, (std::vector<GitChange>{
                                 change("added.txt", "A", " "),
                                 change("both.txt", "M", "M"),
                                 change("del.txt", "D", " "),
                                 change("mod.txt", " ", "M"),
                                 change("new.txt", "R", " ", "old.txt"),
                                 change("staged.txt", "M", " "),
                                 change("u/deep/z.txt", "?", "?"),
                                 change("u/x.txt", "?", "?"),
                             }));
}

TEST(GitChanges, AnswerKeepsItsKeyOrder) {
  GitChanges changes{true, "main", true, {change("new.txt", "R", " ", "old.txt"), change("a", " ", "M")}};
  EXPECT_EQ(to_json(changes).dump(), R"({"isRepo":true,"branch":"main","hasCommits":true,"changes":[)"
                                     R"({"path":"new.txt","index":"R","worktree":" ","from":"old.txt"},)"
                                     R"({"path":"a","index":" ","worktree":"M","from":null}]})");
}

TEST(GitChanges, RepositoryWithoutCommits) {
  TempRepo repo;
  repo.write("loose", "1\n");
  repo.write("ready", "2\n");
  repo.git({"add", "ready"});
  auto listed = git_changes(repo.path());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_TRUE(listed->is_repo);
  EXPECT_FALSE(listed->has_commits);
  EXPECT_EQ(listed->branch, "main");
  EXPECT_EQ(listed->changes, (std::vector<GitChange>{change("ready", "A", " "), change("loose", "?", "?")}));
}

TEST(GitChanges, DetachedHeadHasNoBranch) {
  TempRepo repo;
  repo.write("a", "1\n");
  repo.commit_all();
  repo.git({"checkout", "-q", "--detach"});
  auto listed = git_changes(repo.path());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->branch, "");
  EXPECT_TRUE(listed->has_commits);
}

TEST(GitChanges, SubFolderProjectSeesOnlyItsOwnPathsRelativeToItself) {
  TempRepo repo;
  repo.write("web/src/a.ts", "1\n");
  repo.write("lib/x", "1\n");
  repo.write("lib/old.txt", "moving\n");
  repo.commit_all();
  repo.write("web/src/a.ts", "2\n");
  repo.write("lib/x", "2\n");
  repo.git({"mv", "lib/old.txt", "web/new.txt"});

  // The move's source lies outside the listing, so git reports the arrival as a new file.
  EXPECT_EQ(changes_of(repo / "web"), (std::vector<GitChange>{
                                          change("new.txt", "A", " "),
                                          change("src/a.ts", " ", "M"),
                                      }));
}

TEST(GitChanges, NamesComeThroughVerbatim) {
  TempRepo repo;
  std::vector<std::string> names = {"a b.txt", "quo\"te", "new\nline", "-rf", "*.txt", "tab\tname", ":(top)x"};
  for (const auto& name : names) repo.write(name, "x\n");
  repo.write("caf\xE9", "latin-1 name\n");
  auto listed = changes_of(repo.path());
  std::vector<std::string> paths;
  for (const auto& c : listed) paths.push_back(c.path);
  std::sort(paths.begin(), paths.end());
  names.push_back("caf\xEF\xBF\xBD");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(paths, names);
}

TEST(GitChanges, MergeConflictsAreUnmergedEntries) {
  TempRepo repo;
  repo.write("f.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("f.txt", "other\n");
  repo.write("g.txt", "other side\n");
  repo.commit_all("other");
  repo.git({"checkout", "-q", "main"});
  repo.write("f.txt", "main\n");
  repo.write("g.txt", "main side\n");
  repo.commit_all("main");
  repo.git({"merge", "-q", "other"}, /*must_succeed=*/false);

  EXPECT_EQ(changes_of(repo.path()), (std::vector<GitChange>{change("f.txt", "U", "U"), change("g.txt", "A", "A")}));
}

TEST(GitChanges, NoRepositoryIsAnAnswerNotAnError) {
  TempDir plain("plain");
  TempRepo repo;
  for (const std::string& path : {plain.path(), plain / "missing", std::string(), std::string("relative")}) {
    auto listed = git_changes(path);
    ASSERT_TRUE(listed.has_value()) << path << ": " << listed.error();
    EXPECT_EQ(to_json(*listed).dump(), R"({"isRepo":false,"branch":"","hasCommits":false,"changes":[]})") << path;
  }
  TempDir empty("nogit");
  std::string saved = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  auto listed = git_changes(repo.path());
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(listed.has_value());
  EXPECT_FALSE(listed->is_repo);
}

// The fake logs each run's subcommand and first argument (after the folder and the hardening
// options), and answers only what the test needs.
std::string logging_git(const std::string& status_behaviour) {
  return "echo \"$7 $8\" >> \"${0%/*}/runs\"\n"
         "case \"$7\" in status) " +
         status_behaviour + " ;; *) echo main ;; esac";
}

TEST(GitChanges, RunsItsFiveStepsInOrder) {
  FakeGit fake(logging_git("printf ' M a\\0'"));
  auto listed = git_changes("/project");
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(test::read_file(fake.dir() / "runs"),
            "rev-parse --is-inside-work-tree\nbranch --show-current\nrev-parse --show-prefix\n"
            "status --porcelain=v1\nrev-parse --verify\n");
  EXPECT_EQ(listed->changes, std::vector<GitChange>{change("a", " ", "M")});
}

TEST(GitChanges, FailedStatusIsTheError) {
  FakeGit fake(logging_git("echo 'fatal: index file corrupt' >&2; exit 128"));
  auto listed = git_changes("/project");
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), "fatal: index file corrupt");
}

TEST(GitChanges, EndlessStatusStopsAtTheCap) {
  FakeGit fake(logging_git("exec /usr/bin/yes 'M  a'"));
  auto listed = git_changes("/project");
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), "git printed more than 16 MiB, too much to read here.");
}

}  // namespace
}  // namespace halvex::git
