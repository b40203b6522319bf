// usage_collect end to end on real log trees in a private HOME: what is counted, what is
// remembered between calls, and what survives a broken state file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/usage_log_tree.h"
#include "usage/usage.h"

namespace halvex::usage {
namespace {

namespace fs = std::filesystem;
using testing::AssistantLine;
using testing::TempDir;

constexpr int64_t kNow = 1'742'040'000;  // 2025-03-15T12:00:00Z

// A missing file gives an empty string, not an error. Code that compares the text then sees a
// mismatch, and json::parse throws on it, which fails the test.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One private HOME plus a separate config folder. Both belong to the object, so repeated collect()
// calls on it share a log tree and a state file, while another UsageHome starts from nothing.
class UsageHome {
 public:
  fs::path projects() const { return home_.path() / ".claude" / "projects"; }
  fs::path state_path() const { return config_.path() / "usage-state.json"; }
  std::string home() const { return home_.str(); }

  // The clock is an argument fixed at kNow, so day cut-offs don't move with the date the tests run
  // on. Leaving out the window passes nullopt, which selects the collector's own default.
  std::vector<UsageRow> collect(std::optional<uint32_t> window = std::nullopt, int64_t now = kNow,
                                unsigned threads = 0) const {
    // The qualification is needed: inside this member the bare name collect finds the member
    // itself and hides the namespace function.
    return usage::collect({home(), config_.path(), now, window, threads});
  }
  nlohmann::json state() const { return nlohmann::json::parse(read_text(state_path())); }

 private:
  TempDir home_, config_;
};

// Filled by position, so the order matters: in, out, cw and cr stand for input, output, cache
// creation and cache read tokens, the same order as the four counts of a log line.
struct Expected {
  std::string day, model;
  int64_t in, out, cw, cr;
  double cost;
};

// Compares row by row, so it also fixes the order: by day, then by model in byte order. That is
// why "Claude-OPUS-4" comes before "claude-opus-4-1-20250805", since capitals sort before small
// letters.
void expect_rows(const std::vector<UsageRow>& rows, const std::vector<Expected>& expected) {
  // The size check must be an ASSERT, because the loop indexes both vectors with the same i. It
  // leaves only this helper: the calling test is marked failed but runs on.
  ASSERT_EQ(rows.size(), expected.size()) << to_json(rows).dump();
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const auto& e = expected[i];
    EXPECT_EQ(r.day, e.day);
    EXPECT_EQ(r.model, e.model);
    EXPECT_EQ(r.input_tokens, e.in) << r.model;
    EXPECT_EQ(r.output_tokens, e.out) << r.model;
    EXPECT_EQ(r.cache_creation_tokens, e.cw) << r.model;
    EXPECT_EQ(r.cache_read_tokens, e.cr) << r.model;
    // The tolerance is relative above 1 and absolute below it: 6.6e-12 for a cost of 6.6, but
    // 1e-12 for 0.00005, where a relative one would be tighter than needed.
    EXPECT_NEAR(r.cost_usd, e.cost, 1e-12 * std::max(1.0, e.cost)) << r.model;
  }
}

// Builds a line that carries both a message id and a request id. Together they form the key, such
// as "msg_A|req_A", by which repeats within one call are recognised.
AssistantLine assistant(std::string model, std::string id, std::string request, testing::TokenCounts counts,
                        std::string timestamp) {
  AssistantLine line;
  line.model = std::move(model);
  line.id = std::move(id);
  line.request_id = std::move(request);
  line.counts = counts;
  line.timestamp = std::move(timestamp);
  return line;
}

// With no message id the line has an empty key, so identical copies each count. The usage text is
// pasted in raw, which lets tests write values a typed count could not hold, such as 12.0 or a
// negative number.
std::string keyless(const std::string& model, const std::string& usage, const std::string& timestamp) {
  return R"({"type":"assistant","message":{"model":")" + model + R"(","usage":{)" + usage + R"(}},"timestamp":")" +
         timestamp + R"("})";
}

// A tree with one of every kind of line that matters.
class UsageFixture : public ::testing::Test {
 protected:
  // Lays out the tree whose totals are first_rows_. For the opus-4-1 row, msg_A|req_A counts once
  // with 100 in and 200 out despite three copies in two files, and msg_A|req_B is a different key
  // that adds 1 and 1, giving 101 and 201. The two equal keyless lines of 2025-03-10 both count,
  // giving 2,000,000 input tokens.
  void SetUp() override {
    auto l1 = assistant("claude-opus-4-1-20250805", "msg_A", "req_A", {100, 200, 1000, 10000}, "2025-03-15T09:00:00Z");
    std::string lines[] = {
        l1.json(),
        l1.json(),  // logged twice: counted once
        assistant("claude-opus-4-1-20250805", "msg_A", "req_B", {1, 1, 0, 0}, "2025-03-15T09:00:01Z").json(),
        assistant("<synthetic>", "msg_S", "req_S", {5, 5, 0, 0}, "2025-03-15T09:00:02Z").json(),
        assistant("claude-sonnet-4-5", "msg_Z", "req_Z", {0, 0, 0, 0}, "2025-03-15T09:00:03Z").json(),
        assistant("claude-3-5-haiku-20241022", "msg_H", "req_H", {1'000'000, 1'000'000, 0, 0}, "2025-03-14T23:59:59Z")
            .json(),
        keyless("  Claude-OPUS-4  ", R"("input_tokens":10,"output_tokens":12.0)", "2025-03-15T10:00:00Z"),
        keyless("claude-sonnet-4-5", R"("input_tokens":-5,"output_tokens":10)", "2025-03-15T10:00:01Z"),
        keyless("claude-sonnet-4-5", R"("input_tokens":7)", "2025/03/15T10:00:02Z"),
        keyless("claude-sonnet-4-5", R"("input_tokens":1000000,"cache_read_input_tokens":1000000)",
                "2025-03-10T08:00:00Z"),
        keyless("claude-sonnet-4-5", R"("input_tokens":1000000,"cache_read_input_tokens":1000000)",
                "2025-03-10T08:00:00Z"),
        keyless("claude-sonnet-4-5", R"("input_tokens":42)", "2024-12-01T08:00:00Z"),
        "not json at all",
    };
    for (const auto& line : lines) s1_ += line + "\n";
    // Taken before the last line is added, so this is the offset just past the last newline, where
    // the cursor has to stop.
    s1_counted_ = s1_.size();
    // Left without a newline on purpose: it is complete JSON, but the collector must treat it as
    // still being written until the newline arrives.
    s1_ += keyless("claude-3-5-haiku-20241022", R"("cache_read_input_tokens":1000000)", "2025-03-15T11:00:00Z");
    s1_path_ = home_.projects() / "-home-u-app" / "s1.jsonl";
    testing::append_file(s1_path_, s1_);
    // The same message in a second file shows that repeats are recognised across files, not just
    // within one.
    testing::append_file(home_.projects() / "-home-u-app" / "sub" / "agent-1.jsonl", l1.json() + "\n");
    // Four folders below projects is the deepest level still read. The file one level further down
    // and the one ending in .JSONL hold 999 and 777 tokens, so reading either by mistake would
    // show up plainly in the sonnet row.
    testing::append_file(home_.projects() / "a/b/c/d/deep4.jsonl",
                         keyless("claude-sonnet-4-5", R"("input_tokens":3)", "2025-03-15T07:00:00Z") + "\n");
    testing::append_file(home_.projects() / "a/b/c/d/e/deep5.jsonl",
                         keyless("claude-sonnet-4-5", R"("input_tokens":999)", "2025-03-15T07:00:00Z") + "\n");
    testing::append_file(home_.projects() / "notes.JSONL",
                         keyless("claude-sonnet-4-5", R"("input_tokens":777)", "2025-03-15T07:00:00Z") + "\n");
  }

  // The sonnet row of 2025-03-15 combines two files: 3 input tokens from deep4 and 10 output
  // tokens from s1. In the "Claude-OPUS-4" row the output is 0 because 12.0 is not an integer
  // count, and its 10 input tokens at 0.00005 work out to 5 per million. Tests that insert a row
  // at index 3 rely on this order.
  const std::vector<Expected> first_rows_ = {
      {"2025-03-10", "claude-sonnet-4-5", 2'000'000, 0, 0, 2'000'000, 6.6},
      {"2025-03-14", "claude-3-5-haiku-20241022", 1'000'000, 1'000'000, 0, 0, 6.0},
      {"2025-03-15", "Claude-OPUS-4", 10, 0, 0, 0, 0.00005},
      {"2025-03-15", "claude-opus-4-1-20250805", 101, 201, 1000, 10000, 0.01678},
      {"2025-03-15", "claude-sonnet-4-5", 3, 10, 0, 0, 0.000159},  // the -5 input is not taken off
  };

  // gtest builds a new fixture object for each test, so no state file carries over from one test
  // to the next.
  UsageHome home_;
  std::string s1_;
  size_t s1_counted_ = 0;
  fs::path s1_path_;
};

TEST_F(UsageFixture, FirstCallCountsEveryCompleteLineOnce) {
  expect_rows(home_.collect(), first_rows_);

  std::string text = read_text(home_.state_path());
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << "compact JSON";
  // rfind with position 0 can match only at the start, so this reads as "starts with": the cursors
  // are written before the buckets.
  EXPECT_EQ(text.rfind(R"({"cursors":{)", 0), 0u);
  auto state = home_.state();
  // Only files that qualify as logs get a cursor; the one five folders down and notes.JSONL leave
  // no trace in the state.
  EXPECT_EQ(state["cursors"].size(), 3u);  // s1, agent-1, deep4
  EXPECT_EQ(state["cursors"][s1_path_.string()], s1_counted_);
  EXPECT_EQ(state["buckets"].size(), 5u);  // the 2024-12-01 day is past the 90 days
  EXPECT_EQ(state["buckets"]["2025-03-15|claude-opus-4-1-20250805"].dump(),
            R"({"cache_creation":1000,"cache_read":10000,"input":101,"output":201})");
  // A save goes through a temporary file that is renamed into place, so none may be left once the
  // call returns.
  EXPECT_FALSE(fs::exists(home_.state_path().string() + ".tmp"));
}

TEST_F(UsageFixture, CallsWithoutNewBytesChangeNothing) {
  home_.collect();
  expect_rows(home_.collect(), first_rows_);
  expect_rows(home_.collect(), first_rows_);
}

TEST_F(UsageFixture, CallWithNothingNewLeavesTheStateFileAsItIs) {
  home_.collect();
  std::string text = read_text(home_.state_path());
  // Equal text alone could not reveal a rewrite with the same contents, so the inode is noted as
  // well.
  struct stat before {};
  ASSERT_EQ(::stat(home_.state_path().c_str(), &before), 0);
  expect_rows(home_.collect(), first_rows_);
  // A window of 3 reaches back to 2025-03-12 and hides the row of 2025-03-10. The text check below
  // then shows that a narrow window limits only the answer and does not prune the stored bucket.
  expect_rows(home_.collect(3u), std::vector<Expected>(first_rows_.begin() + 1, first_rows_.end()));
  struct stat after {};
  ASSERT_EQ(::stat(home_.state_path().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a save renames a new file over the old one
  EXPECT_EQ(read_text(home_.state_path()), text);

  // A line completed since is still counted, and saved.
  testing::append_file(s1_path_, "\n");
  auto rows = first_rows_;
  // In byte order "claude-3..." falls after "Claude-OPUS-4" and before "claude-opus...", hence
  // index 3.
  rows.insert(rows.begin() + 3, {"2025-03-15", "claude-3-5-haiku-20241022", 0, 0, 0, 1'000'000, 0.1});
  expect_rows(home_.collect(), rows);
  EXPECT_EQ(home_.state()["cursors"][s1_path_.string()], s1_.size() + 1);
}

// The state of one call may be kept for the next, but never in place of what the file now says.
TEST_F(UsageFixture, StateFileChangedBetweenCallsIsReadAgain) {
  home_.collect();
  auto state = home_.state();
  // An extra bucket that no log line could have produced: it appears in the answer only if the
  // file was really read again. Its one input token costs 0.000003, so a model name of no known
  // family is still priced.
  state["buckets"]["2025-03-15|by-hand"] = {{"input", 1}, {"output", 0}, {"cache_creation", 0}, {"cache_read", 0}};
  testing::write_file(home_.state_path(), state.dump());
  auto rows = first_rows_;
  rows.insert(rows.begin() + 3, {"2025-03-15", "by-hand", 1, 0, 0, 0, 0.000003});
  expect_rows(home_.collect(), rows);

  // Cursors and totals vanish together here. Keeping either one in memory would show: old totals
  // would be doubled by the recount, and old cursors would leave the rows empty.
  fs::remove(home_.state_path());
  expect_rows(home_.collect(), first_rows_);  // counted again from the start, not on top
  EXPECT_TRUE(fs::exists(home_.state_path()));
}

TEST_F(UsageFixture, UnfinishedLastLineCountsOnceItIsComplete) {
  home_.collect();
  testing::append_file(s1_path_, "\n");
  auto rows = first_rows_;
  rows.insert(rows.begin() + 3, {"2025-03-15", "claude-3-5-haiku-20241022", 0, 0, 0, 1'000'000, 0.1});
  expect_rows(home_.collect(), rows);
  expect_rows(home_.collect(), rows);
  EXPECT_EQ(home_.state()["cursors"][s1_path_.string()], s1_.size() + 1);
}

// A file shorter than its cursor cannot be continued, so reading restarts at byte 0. Totals
// already stored are kept, and whatever the file still holds is added on top of them.
TEST_F(UsageFixture, ShrunkFileIsReadAgainFromItsStart) {
  home_.collect();
  std::string first_line = s1_.substr(0, s1_.find('\n') + 1);
  fs::resize_file(s1_path_, first_line.size());
  auto rows = first_rows_;
  // The one line left is the first msg_A line, and its key from the earlier call is no longer
  // known. It counts again: 101 + 100 = 201 input and 201 + 200 = 401 output tokens.
  rows[3].in += 100;
  rows[3].out += 200;
  rows[3].cw += 1000;
  rows[3].cr += 10000;
  rows[3].cost = cost_usd({201, 401, 2000, 20000}, prices_for("opus"));
  expect_rows(home_.collect(), rows);
  EXPECT_EQ(home_.state()["cursors"][s1_path_.string()], first_line.size());
}

// Message keys are remembered only for the length of one call; between calls the cursors alone
// prevent double counting. Two new copies therefore add 100 once: 101 + 100 = 201, where no check
// at all would give 301.
TEST_F(UsageFixture, SameMessageInALaterCallCountsAgain) {
  home_.collect();
  auto again = assistant("claude-opus-4-1-20250805", "msg_A", "req_A", {100, 200, 1000, 10000}, "2025-03-15T09:00:00Z");
  testing::append_file(home_.projects() / "-home-u-app" / "sub" / "agent-1.jsonl",
                       again.json() + "\n" + again.json() + "\n");
  auto rows = home_.collect();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3].input_tokens, 201);  // once more, not twice more
}

// The first day shown is today minus the window, inclusive. A window of 1 keeps 2025-03-14, 5 just
// reaches 2025-03-10, and 0 is raised to 1.
TEST_F(UsageFixture, WindowIsClampedToOneAndFourHundredDays) {
  home_.collect();
  auto today_and_yesterday = std::vector<Expected>(first_rows_.begin() + 1, first_rows_.end());
  expect_rows(home_.collect(0u), today_and_yesterday);
  expect_rows(home_.collect(1u), today_and_yesterday);
  expect_rows(home_.collect(5u), first_rows_);
  expect_rows(home_.collect(1000u), first_rows_);  // the 2024-12-01 line stays pruned
}

TEST_F(UsageFixture, BrokenStateFileStartsOverWithoutDoubling) {
  // In order: a repeated member name, a count that is not an integer, and text cut off in the
  // middle. The first two are well-formed enough for a lenient parser, so the reader has to refuse
  // them itself.
  const char* broken[] = {
      R"({"cursors":{"/x":1,"/x":2},"buckets":{}})",
      R"({"cursors":{},"buckets":{"2025-03-15|m":{"input":1.5}}})",
      "{\"cursors\":",
  };
  for (const char* text : broken) {
    // Leaves a valid state and fully read logs before each case. If a broken file lost only its
    // cursors while the totals survived, the next call would count everything twice.
    home_.collect();
    testing::write_file(home_.state_path(), text);
    expect_rows(home_.collect(), first_rows_);
    // and a state that is good but for trailing text is dropped too
    testing::append_file(home_.state_path(), "x");
    expect_rows(home_.collect(), first_rows_);
  }
}

TEST_F(UsageFixture, WithoutHomeNothingIsReadOrWritten) {
  testing::write_file(home_.state_path(), "{\"cursors\":{},\"buckets\":{\"2025-03-15|m\":{\"input\":9}}}");
  // No home at all, an empty one, one of blanks only, and one that is not valid UTF-8. Each must
  // end the call before the state is touched, so even the stored 9 tokens are not reported.
  for (std::optional<std::string> home :
       {std::optional<std::string>{}, std::optional<std::string>(""), std::optional<std::string>(" \t"),
        std::optional<std::string>("/home/\xFF")}) {
    EXPECT_TRUE(usage::collect({home, home_.state_path().parent_path(), kNow, std::nullopt, 0}).empty());
    EXPECT_TRUE(usage::collect({home, home_.state_path().parent_path() / "sub", kNow, std::nullopt, 0}).empty());
  }
  EXPECT_EQ(read_text(home_.state_path()), "{\"cursors\":{},\"buckets\":{\"2025-03-15|m\":{\"input\":9}}}");
  EXPECT_FALSE(fs::exists(home_.state_path().parent_path() / "sub"));  // not even the config folder is made
}

TEST(UsageCollect, OldDaysArePrunedEvenWithoutLogs) {
  UsageHome home;
  // Ninety days before 2025-03-15 is 2024-12-15, so that day is the oldest one kept and 2024-12-14
  // goes. The other odd keys lack the bar, hold no date or lie beyond tomorrow. Buckets naming
  // only "input" are accepted, with the other counts taken as absent.
  testing::write_file(home.state_path(),
                      R"({"cursors":{"/gone.jsonl":5},"buckets":{)"
                      R"("2024-12-14|m":{"input":1},"2024-12-15|m":{"input":2},"2025-03-01|m":{"input":3},)"
                      R"("no-bar":{"input":4},"abcd-ef-gh|m":{"input":5},"9999-99-99|m":{"input":6},)"
                      R"("9999-12-31|m":{"input":7},"2025-03-17|m":{"input":8},"2025-03-16|m":{"input":9}}})");
  auto rows = home.collect();  // there is no projects folder at all
  // Three buckets stay in the state but two are returned: the default window covers 2025-03-01, 14
  // days back, but not 2024-12-15. Pruning and the window are separate cut-offs.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].day, "2025-03-01");
  EXPECT_EQ(rows[1].day, "2025-03-16");  // a day ahead of UTC: a clock in a time zone east of it
  auto state = home.state();
  EXPECT_EQ(state["cursors"]["/gone.jsonl"], 5);  // cursors of vanished logs are kept
  std::vector<std::string> kept;
  for (const auto& [key, value] : state["buckets"].items()) kept.push_back(key);
  std::sort(kept.begin(), kept.end());
  // Days that are no date, or lie further ahead, would otherwise outlive every cut-off.
  EXPECT_EQ(kept, (std::vector<std::string>{"2024-12-15|m", "2025-03-01|m", "2025-03-16|m"}));
}

// Signed overflow is undefined in C++, so sums have to be checked before they are made. Two lines
// of INT64_MAX would overflow at the second one.
TEST(UsageCollect, CountsSaturateInsteadOfWrapping) {
  UsageHome home;
  std::string max = std::to_string(INT64_MAX), min = std::to_string(INT64_MIN);
  std::string lines =
      keyless("m", R"("input_tokens":)" + max + R"(,"output_tokens":)" + min, "2025-03-15T00:00:00Z") + "\n" +
      keyless("m", R"("input_tokens":)" + max + R"(,"output_tokens":-1)", "2025-03-15T00:00:00Z") + "\n" +
      keyless("m", R"("input_tokens":-1,"cache_read_input_tokens":1)", "2025-03-15T00:00:00Z") + "\n";
  // The third line pairs its negative input with a cache read of 1, because a line with nothing
  // above zero is skipped whole and would not show how the negative is treated.
  testing::append_file(home.projects() / "p" / "s.jsonl", lines);
  auto rows = home.collect();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].input_tokens, INT64_MAX);  // stopped at the limit; the negative took nothing off
  EXPECT_EQ(rows[0].output_tokens, 0);         // negative counts are never added
  EXPECT_EQ(rows[0].cache_read_tokens, 1);
  // A stored total at the limit stays there when more arrives.
  testing::append_file(home.projects() / "p" / "s.jsonl",
                       keyless("m", R"("input_tokens":5)", "2025-03-15T00:00:00Z") + "\n");
  testing::append_file(home.projects() / "p" / "s.jsonl",
                       keyless("m", R"("input_tokens":)" + max, "2025-03-15T00:00:00Z") + "\n");
  // The new lines already pass the limit among themselves, 5 plus INT64_MAX, and are then added to
  // a stored total that is at the limit too.
  EXPECT_EQ(home.collect()[0].input_tokens, INT64_MAX);
}

TEST(UsageCollect, OddFilesAreSkippedAndTriedAgain) {
  UsageHome home;
  auto line = keyless("m", R"("input_tokens":1)", "2025-03-15T00:00:00Z") + "\n";
  testing::append_file(home.projects() / "p" / "ok.jsonl", line);
  fs::create_symlink(home.projects() / "p" / "missing.jsonl", home.projects() / "p" / "dangling.jsonl");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo((home.projects() / "p" / "pipe.jsonl").c_str(), 0600), 0);  // must not block the call
  // Another project reached through a folder link, and a file whose name is not UTF-8.
  TempDir elsewhere;
  testing::append_file(elsewhere.path() / "linked.jsonl", line);
  fs::create_directory_symlink(elsewhere.path(), home.projects() / "linked-project");
  testing::append_file(home.projects() / "p" / "bad\xFFname.jsonl", line);

  auto rows = home.collect();
  ASSERT_EQ(rows.size(), 1u);
  // One token each from ok.jsonl, the linked project and the file with the odd name.
  EXPECT_EQ(rows[0].input_tokens, 3);
  auto cursors = home.state()["cursors"];
  // A file that could not be opened gets no cursor, so the next call tries it afresh.
  EXPECT_FALSE(cursors.contains((home.projects() / "p" / "dangling.jsonl").string()));
  EXPECT_EQ(cursors[(home.projects() / "p" / "pipe.jsonl").string()], 0);
  // JSON text must be UTF-8, so the byte 0xFF appears in the key as U+FFFD. The cursor still
  // equals the full length, which shows that the file was opened under its real name and not under
  // the key.
  EXPECT_EQ(cursors[(home.projects() / "p").string() + "/bad\xEF\xBF\xBDname.jsonl"], line.size());

  // Once the link's target appears, its lines are counted from the start.
  testing::append_file(home.projects() / "p" / "missing.jsonl", line + line);
  EXPECT_EQ(home.collect()[0].input_tokens, 3 + 2);  // one file, whether through the link or directly
}

// Folder links that lead back up the tree must not be walked again on every level below.
TEST(UsageCollect, FolderLinkLoopsAreNotFollowed) {
  UsageHome home;
  auto project = home.projects() / "p";
  testing::append_file(project / "s.jsonl", keyless("m", R"("input_tokens":1)", "2025-03-15T00:00:00Z") + "\n");
  // Unchecked, the walk would meet s.jsonl directly and again through every chain of these links.
  // Down to four folders that makes 1 + 20 + 400 + 8000 = 8421 paths, before the two links below
  // add more.
  for (int i = 0; i < 20; ++i) fs::create_directory_symlink(project, project / ("again-" + std::to_string(i)));
  // These two cover the other shapes of loop: a link to a parent folder and a relative link to the
  // folder that holds it.
  fs::create_directory_symlink(home.projects(), project / "up");
  fs::create_directory_symlink(".", home.projects() / "here");

  std::vector<std::string> files;
  walk_jsonl_files(home.projects().string(), files, 0);
  EXPECT_EQ(files, (std::vector<std::string>{(project / "s.jsonl").string()}));
  auto rows = home.collect();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].input_tokens, 1);
  EXPECT_EQ(home.state()["cursors"].size(), 1u);
}

// Hard links, file links and folder links show one log under several paths: its lines count once,
// when first read, after it grew, and when yet another path to it appears.
TEST(UsageCollect, OneFileUnderSeveralPathsCountsOnce) {
  UsageHome home;
  auto line = keyless("m", R"("input_tokens":1)", "2025-03-15T00:00:00Z") + "\n";
  auto log = home.projects() / "p" / "s.jsonl";
  testing::append_file(log, line);
  fs::create_hard_link(log, home.projects() / "p" / "hard.jsonl");
  fs::create_symlink(log, home.projects() / "p" / "soft.jsonl");
  // Every file in p now has a second path through q, so folder links and file links are combined.
  fs::create_directory_symlink(home.projects() / "p", home.projects() / "q");
  EXPECT_EQ(home.collect()[0].input_tokens, 1);

  // Written through the folder link and the hard link at once, yet the bytes land in the one
  // shared file. The two new lines make 1 + 2 = 3, however many paths show the growth.
  testing::append_file(home.projects() / "q" / "hard.jsonl", line + line);
  EXPECT_EQ(home.collect()[0].input_tokens, 3);

  fs::create_symlink(log, home.projects() / "late.jsonl");
  fs::create_directory_symlink(home.projects() / "p", home.projects() / "r");
  EXPECT_EQ(home.collect()[0].input_tokens, 3);
  // The symbolic links to this path now dangle, but hard.jsonl still holds all three lines. Were
  // its place known only under the removed name, they would be read again and the total would be
  // 6.
  fs::remove(log);  // the path counted under first is gone; the others keep their place
  EXPECT_EQ(home.collect()[0].input_tokens, 3);
  testing::append_file(home.projects() / "p" / "hard.jsonl", line);
  EXPECT_EQ(home.collect()[0].input_tokens, 4);
}

// A day that is no date, or lies beyond tomorrow, would stay in the state past every cut-off.
TEST(UsageCollect, ImpossibleAndFutureDaysAreNotCounted) {
  UsageHome home;
  std::string lines;
  // The day is the timestamp's first ten bytes with no conversion between time zones, so the
  // +09:00 line belongs to 2025-03-16. Of the refused ones, two are real dates too far ahead and
  // two are no dates at all.
  for (const char* timestamp : {"2025-03-15T23:00:00Z", "2025-03-16T05:00:00+09:00", "2025-03-17T00:00:00Z",
                                "9999-12-31T00:00:00Z", "9999-99-99T00:00:00Z", "2025-02-30T00:00:00Z"})
    lines += keyless("m", R"("input_tokens":1)", timestamp) + "\n";
  testing::append_file(home.projects() / "p" / "s.jsonl", lines);
  auto rows = home.collect();
  ASSERT_EQ(rows.size(), 2u) << to_json(rows).dump();
  EXPECT_EQ(rows[0].day, "2025-03-15");
  EXPECT_EQ(rows[1].day, "2025-03-16");  // tomorrow in UTC is today east of it
  EXPECT_EQ(home.state()["buckets"].size(), 2u);
  // The cursor moves past refused lines as well, so they are not read again and will not count
  // later when such a day arrives.
  EXPECT_EQ(home.state()["cursors"][(home.projects() / "p" / "s.jsonl").string()], lines.size());
}

TEST(UsageCollect, LinesLongerThanAReadChunk) {
  UsageHome home;
  AssistantLine big;
  big.text = std::string(3 << 20, 'x');  // a 3 MiB reply
  big.counts = {7, 0, 0, 0};
  std::string json = big.json();
  auto path = home.projects() / "p" / "long.jsonl";
  // The first line alone spans several reads and the file ends halfway through a second. The
  // cursor must stop at the newline between them, not at the end of the data read.
  testing::append_file(path, json + "\n" + json.substr(0, json.size() / 2));
  EXPECT_EQ(home.collect()[0].input_tokens, 7);
  testing::append_file(path, json.substr(json.size() / 2) + "\n");  // the half line is now a copy of the first
  EXPECT_EQ(home.collect()[0].input_tokens, 14);                    // a new call: its key counts again
}

TEST(UsageCollect, GeneratedTreeMatchesItsExactTotals) {
  UsageHome one_reader, many_readers;
  // 85 days of logs stay inside the 90 that the state keeps, so nothing is pruned and the totals
  // can match exactly.
  testing::TreeShape shape{.projects = 5, .files = 40, .bytes = 6'000'000, .now = kNow, .days = 85, .seed = 7};
  testing::LogTreeGenerator gen_a(shape), gen_b(shape);
  auto tree = gen_a.generate(one_reader.projects());
  auto tree_b = gen_b.generate(many_readers.projects());
  // Guards against a nearly empty tree, which would let the comparisons below pass without proving
  // much.
  ASSERT_GT(tree.messages, 500u);

  // Captures tree by reference, so the same check works after append() has brought the expected
  // totals up to date.
  auto check = [&](const std::vector<UsageRow>& rows) {
    std::map<std::string, testing::TokenCounts> got;
    for (const auto& row : rows)
      got[row.day + "|" + row.model] = {row.input_tokens, row.output_tokens, row.cache_creation_tokens,
                                        row.cache_read_tokens};
    EXPECT_EQ(got, tree.totals);
  };
  check(one_reader.collect(400u, kNow, 1));
  check(many_readers.collect(400u, kNow, 8));

  gen_a.append(tree, 400'000);
  gen_b.append(tree_b, 400'000);  // the same bytes: both generators follow one seed
  check(one_reader.collect(400u, kNow, 1));
  // Compares the whole JSON, so costs and row order must agree too, whether one thread or eight
  // did the reading.
  EXPECT_EQ(to_json(many_readers.collect(400u, kNow, 8)), to_json(one_reader.collect(400u, kNow, 1)));
}

// Two calls at once, each with its own reader threads, on one state file.
TEST(UsageCollect, CallsFromTwoThreadsAtOnceBothAnswerTheTruth) {
  UsageHome home;
  testing::LogTreeGenerator gen({.files = 24, .bytes = 4'000'000, .now = kNow, .seed = 3});
  auto tree = gen.generate(home.projects());
  std::vector<UsageRow> a, b;
  {
    // Both jthreads join at the closing brace, so a and b are complete before they are compared.
    // Whichever call comes second must find the lines already counted; adding them again would
    // double the totals.
    std::jthread first([&] { a = home.collect(400u); });
    std::jthread second([&] { b = home.collect(400u); });
  }
  EXPECT_EQ(to_json(a), to_json(b));
  std::map<std::string, testing::TokenCounts> got;
  for (const auto& row : a)
    got[row.day + "|" + row.model] = {row.input_tokens, row.output_tokens, row.cache_creation_tokens,
                                      row.cache_read_tokens};
  EXPECT_EQ(got, tree.totals);
}

TEST(UsageCollect, WalkFindsLogsUpToFourFoldersDown) {
  TempDir root;
  // The suffix is matched exactly, with its case. ".jsonl" is a bare hidden name without an
  // extension and is left out, while "..jsonl" has "." as its stem and counts.
  for (const char* name : {"top.jsonl", "a/one.jsonl", "a/b/c/d/four.jsonl", "a/b/c/d/e/five.jsonl", "a/notes.JSONL",
                           "a/.jsonl", "a/..jsonl", "a/log.jsonl.bak"})
    testing::write_file(root.path() / name, "{}\n");
  // A folder whose name ends in .jsonl must be walked like any other and not be listed as a log.
  fs::create_directories(root.path() / "folder.jsonl" / "inside");
  testing::write_file(root.path() / "folder.jsonl" / "inside" / "x.jsonl", "{}\n");

  std::vector<std::string> files;
  walk_jsonl_files(root.str(), files, 0);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.substr(root.str().size() + 1));
  // Sorted because this test is about which files are found, not the order in which the walk
  // reports them.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a/..jsonl", "a/b/c/d/four.jsonl", "a/one.jsonl",
                                             "folder.jsonl/inside/x.jsonl", "top.jsonl"}));
}

TEST(UsageCollect, StatePathCreatesTheConfigFolder) {
  TempDir base;
  // Neither "a" nor "b" exists yet, so the call has to create both levels. Without a config folder
  // it returns no path.
  auto path = usage_state_path(base.path() / "a" / "b");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, base.path() / "a" / "b" / "usage-state.json");
  EXPECT_TRUE(fs::is_directory(base.path() / "a" / "b"));
  EXPECT_FALSE(usage_state_path(std::nullopt));
}

}  // namespace
}  // namespace halvex::usage
