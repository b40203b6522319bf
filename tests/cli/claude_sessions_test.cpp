/*
 * Checks which of the asked session ids have a log under ~/.claude/projects. Each test builds a
 * tree of project folders in a temporary home, passes that home in through an explicit
 * environment, and compares the ids returned. The answer is a filtered copy of the question, so
 * its order and repeats matter as much as its content.
 */
#include "cli/claude_sessions.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/claude_logs.h"

namespace halvex::cli {
namespace {

// All four ids are 36 characters of hex digits and dashes, the form the lookup accepts.
const std::string kA = "3f2a1b4c-0d9e-4f8a-9b7c-123456789abc";
const std::string kB = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
const std::string kC = "0123456789abcdef0123456789abcdef0123";  // dashes are optional
const std::string kMissing = "ffffffff-ffff-ffff-ffff-ffffffffffff";

// The log tree is a member, so GoogleTest builds a fresh one for each test and no log carries
// over.
class ClaudeSessions : public ::testing::Test {
 protected:
  Environment env() const { return Environment(Environment::Vars{{"HOME", logs.home().str()}}); }
  testing::ClaudeLogTree logs;
};

// Five ids are asked and four come back: the missing one is dropped, and kA is answered twice
// because it was asked twice.
TEST_F(ClaudeSessions, FindsLogsInAnyProjectFolderInTheOrderAsked) {
  logs.add_log("-home-u-web", kA);
  logs.add_log("-home-u-api", kB);
  logs.add_log("-srv-x", kC);
  EXPECT_EQ(claude_sessions_exist({kMissing, kC, kA, kB, kA}, env()), (std::vector<std::string>{kC, kA, kB, kA}));
}

// The lengths are 35, 37 and 36, the last with a `g` that is no hex digit. The traversal id is
// also 36 characters long, so a length check alone would let it through.
TEST_F(ClaudeSessions, IgnoresIdsThatAreNotSessionIds) {
  // Files with these names exist; the ids are still never answered.
  const std::string short_id = kA.substr(1), long_id = kA + "0", bad_char = "g" + kA.substr(1),
                    traversal = "../" + kA.substr(3);
  for (const auto& id : {short_id, long_id, bad_char}) logs.add_log("p", id);
  EXPECT_TRUE(claude_sessions_exist({short_id, long_id, bad_char, traversal, ""}, env()).empty());
}

TEST_F(ClaudeSessions, OnlyRegularFilesOneFolderDeepCount) {
  logs.add_top_level_log(kA);                  // directly in projects: no
  logs.add_directory_named_like_log("p", kB);  // a directory: no
  // This log's id is not asked for below; it serves as the target of the link that makes kC count.
  auto real = logs.add_log("q", kMissing);
  logs.add_log_link("r", kC, real);  // a link to a regular log: yes
  logs.add_log_link("r", "11111111-1111-1111-1111-111111111111", logs.projects() / "r");  // a link to a folder: no
  testing::write_file(logs.projects() / "deep/er" / (kA + ".jsonl"), "{}");               // too deep: no
  EXPECT_EQ(claude_sessions_exist({kA, kB, kC, "11111111-1111-1111-1111-111111111111"}, env()),
            (std::vector<std::string>{kC}));
}

// The project folder itself is the link here, and the log lies outside the tree.
TEST_F(ClaudeSessions, FollowsALinkedProjectFolder) {
  testing::TempDir elsewhere;
  testing::write_file(elsewhere / (kA + ".jsonl"), "{}");
  logs.add_project_link("linked", elsewhere.path());
  EXPECT_EQ(claude_sessions_exist({kA}, env()), (std::vector<std::string>{kA}));
}

// Both spellings have the same digits, but an id must match the file name letter for letter.
TEST_F(ClaudeSessions, IdsKeepTheirCase) {
  logs.add_log("p", kB);  // upper case on disk
  const std::string lower = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
  EXPECT_EQ(claude_sessions_exist({lower, kB}, env()), (std::vector<std::string>{kB}));
}

// A log for kA does exist in the fixture's home, so each empty answer comes from the environment
// passed in.
TEST_F(ClaudeSessions, WithoutHomeOrLogsTheAnswerIsEmpty) {
  logs.add_log("p", kA);
  EXPECT_TRUE(claude_sessions_exist({kA}, Environment()).empty());
  EXPECT_TRUE(claude_sessions_exist({kA}, Environment(Environment::Vars{{"HOME", "   "}})).empty());
  EXPECT_TRUE(claude_sessions_exist({kA}, Environment(Environment::Vars{{"HOME", "/nonexistent"}})).empty());
  testing::TempDir empty_home;
  EXPECT_TRUE(claude_sessions_exist({kA}, Environment(Environment::Vars{{"HOME", empty_home.str()}})).empty());
}

// A projects path that cannot be listed gives an empty answer, not an exception.
TEST_F(ClaudeSessions, AProjectsPathThatIsAFileGivesNothing) {
  testing::write_file(logs.home() / ".claude/projects", "not a folder");
  EXPECT_TRUE(claude_sessions_exist({kA}, env()).empty());
}

}  // namespace
}  // namespace halvex::cli
