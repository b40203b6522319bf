/*
 * Checks the probe that looks up command-line tools on a search path and, if asked, runs them to
 * read a version. The tests put a folder of fake tools first on PATH, so results do not depend on
 * what the machine has installed. A tool can be found and still have no version, and the tests
 * keep these two answers apart. Timing tests bound how long a stubborn tool may hold up the
 * answer, and the last test covers the choice of the version line by itself.
 */
#include "cli/cli_probe.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace halvex::cli {
namespace {

using namespace std::chrono_literals;

const std::string kFakeBin = HALVEX_FIXTURES_DIR "/fakebin";

// The temporary folder serves as HOME and as a place for files that the tests or fake tools write.
class CliProbe : public ::testing::Test {
 protected:
  // The extra variables are added after PATH and HOME; the tests use them to tell a fake tool
  // where to leave its traces.
  Environment env(Environment::Vars extra = {}) const {
    Environment::Vars vars = {{"PATH", kFakeBin + ":/usr/bin:/bin"}, {"HOME", home.str()}};
    for (auto& v : extra) vars.push_back(std::move(v));
    return Environment(std::move(vars));
  }
  testing::TempDir home;
};

TEST_F(CliProbe, AnswersFoundAndMissingInTheOrderAsked) {
  // Eight ids go in and four results come out: those with a slash, space, dot or non-ASCII letter
  // are left out entirely and not reported as missing. Positions in the results therefore count
  // accepted ids alone.
  auto results = cli_probe({"claude", "../x", "gh-not-installed", "a b", "x.y", "\xc3\xa9", "", "claude"}, true, env());
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(
      to_json(results[0]),
      (nlohmann::ordered_json{
          {"id", "claude"}, {"found", true}, {"path", kFakeBin + "/claude"}, {"version", "9.9.9 (Claude Code)"}}));
  EXPECT_EQ(
      to_json(results[1]),
      (nlohmann::ordered_json{{"id", "gh-not-installed"}, {"found", false}, {"path", nullptr}, {"version", nullptr}}));
  EXPECT_EQ(results[2].id, "");  // the empty id passes the check and is simply not found
  EXPECT_FALSE(results[2].found);
  EXPECT_EQ(results[3].id, "claude");  // repeated ids give repeated elements
  EXPECT_EQ(results[3].version, "9.9.9 (Claude Code)");
}

// Both tools must be reported as found, so a failed version read never turns into a missing tool.
TEST_F(CliProbe, VersionIsNullWhenThereIsNoUsableLine) {
  auto results = cli_probe({"nover", "badutf"}, true, env());
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    EXPECT_TRUE(r.found) << r.id;
    EXPECT_EQ(r.version, std::nullopt) << r.id;
  }
}

// The marker file is the proof of a run. The second probe matters because it shows that the fake
// tool does leave the marker once it is started.
TEST_F(CliProbe, WithoutVersionNothingIsRun) {
  const auto marker = home / "marker-ran";
  auto results = cli_probe({"marker"}, false, env({{"FAKE_MARKER_FILE", marker.string()}}));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].found);
  EXPECT_EQ(results[0].version, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // With the version it does run.
  cli_probe({"marker"}, true, env({{"FAKE_MARKER_FILE", marker.string()}}));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

// The lookup does not ask for execute permission, but the file cannot be launched, so the version
// stays null.
TEST_F(CliProbe, AFileWithoutExecutePermissionIsFoundButGivesNoVersion) {
  testing::write_file(home / "bin/plainfile", "echo 1.0\n");
  auto results = cli_probe({"plainfile"}, true, Environment(Environment::Vars{{"PATH", (home / "bin").string()}}));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].found);
  EXPECT_EQ(results[0].path, (home / "bin/plainfile").string());
  EXPECT_EQ(results[0].version, std::nullopt);
}

// The one lookup rule: a relative entry names a folder of wherever the application was started,
// and a probe runs what it finds.
TEST_F(CliProbe, ARelativeSearchPathEntryIsNeverSearched) {
  // The tool is executable and `bin` does exist below the current folder, so the rule about
  // relative entries is what keeps it from being found.
  testing::write_file(home / "bin/relcli", "#!/bin/sh\necho 1.0\n", true);
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(home.path());
  auto results = cli_probe({"relcli"}, true, Environment(Environment::Vars{{"PATH", "bin"}}));
  // The current folder belongs to the whole process. It is put back before the assertions, since a
  // failing ASSERT would leave the test at once.
  std::filesystem::current_path(old);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].found);
}

// A child left behind holding the output must not hold up the answer.
TEST_F(CliProbe, ACliThatLeavesAChildHoldingItsOutputDoesNotHang) {
  const auto start = std::chrono::steady_clock::now();
  auto results = cli_probe({"forkholder"}, true, env());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].version, "forkholder 2.0");
  // Well below the five seconds a slow tool is given in the next test, so an answer that came
  // through the time limit would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

// The limit is five seconds. Two slow tools run one after the other would need at least ten, so
// staying under eight shows that they ran side by side, and the quick tool between them still gets
// its version.
TEST_F(CliProbe, ASlowCliIsKilledAtTheTimeLimit) {
  const auto pid_file = home / "slow.pid";
  const auto start = std::chrono::steady_clock::now();
  // All ids run at once: two slow ones take as long as one.
  auto results = cli_probe({"slowcli", "claude", "slowcli"}, true, env({{"FAKE_PID_FILE", pid_file.string()}}));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].found);
  EXPECT_EQ(results[0].version, std::nullopt);
  EXPECT_EQ(results[1].version, "9.9.9 (Claude Code)");
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 8s);
  // Both slow tools are given the same file, so the id read here belongs to one of them.
  std::ifstream in(pid_file);
  pid_t pid = 0;
  in >> pid;
  // This must hold before the next call: kill with pid 0 addresses the caller's own process group
  // and would succeed.
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and just tests whether the process exists. A killed child that
  // nobody has waited for still exists, so the probe must also reap it.
  EXPECT_NE(::kill(pid, 0), 0) << "the slow CLI is still running";
}

// Blank lines are skipped, then the first remaining line is trimmed and cut to 80 characters.
// Invalid UTF-8 gives no version at all: `ok \xff` does not become `ok`.
TEST(VersionLine, FirstNonBlankLineTrimmedAndCut) {
  struct Case {
    std::string output;
    std::optional<std::string> version;
  };
  const std::string long_line(100, 'v');
  const std::string wide(100, 'x');
  const Case cases[] = {
      {"claude 1.2.3\n", "claude 1.2.3"},
      {"\n  \t\n   tool 2.0  \r\nnext\n", "tool 2.0"},
      {"\r\n\r\n1.0\r\n", "1.0"},
      {"", std::nullopt},
      {" \n\t\n", std::nullopt},
      {"ok \xff\n", std::nullopt},  // not valid UTF-8
      {long_line, std::string(80, 'v')},
      {[] {
         std::string s;
         // Ninety two-byte letters make 180 bytes. The cut keeps 80 letters, or 160 bytes;
         // counting bytes would have kept 40.
         for (int i = 0; i < 90; ++i) s += "\xc3\xa9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 80; ++i) s += "\xc3\xa9";
         return s;
       }()},  // 80 characters, not bytes
      {"\xe3\x80\x80"
       "v1\xe3\x80\x80\n",
       "v1"},  // ideographic spaces are white space
  };
  // PrintToString escapes control and invalid bytes, so a failing row stays readable.
  for (const auto& c : cases) EXPECT_EQ(version_line(c.output), c.version) << ::testing::PrintToString(c.output);
}

}  // namespace
}  // namespace halvex::cli
