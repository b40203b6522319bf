// Compaction of a long conversation: what is cut, what the model is asked, and what the list
// carries forward when its answer is or is not a valid checkpoint.
#include <gtest/gtest.h>

#include "local_agent/compaction.h"

namespace halvex::local_agent {
namespace {

using json = nlohmann::json;
using local_inference::ChatTurn;

// A valid checkpoint, written as the model's JSON is re-serialised: compact, keys in byte order.
const std::string kValid =
    R"({"checks":[],"completed":["read a"],"constraints":[],"decisions":[],"files":["a.txt"],"objective":"fix","pending":["edit"]})";

json msg(const std::string& role, size_t bytes, const std::string& tag = "") {
  return {{"role", role}, {"content", tag + std::string(bytes, 'x')}};
}

json tool_batch_assistant(const std::string& id) {
  return {{"role", "assistant"},
          {"content", ""},
          {"reasoning_content", "secret thoughts"},
          {"tool_calls",
           {{{"id", id},
             {"type", "function"},
             {"function", {{"name", "Read"}, {"arguments", R"({"file_path":"a.txt"})"}}}}}}};
}

struct Harness {
  std::vector<std::vector<json>> requests;
  std::vector<Result<ChatTurn>> replies;
  std::vector<std::string> statuses;
  std::atomic<bool> cancel{false};

  CompactionReport compact(Conversation& c, bool forced, uint64_t budget) {
    return compact_if_needed(
        c, forced, budget,
        [this](const std::vector<json>& messages) -> Result<ChatTurn> {
          requests.push_back(messages);
          if (replies.empty()) return fail("no reply scripted");
          auto r = replies.front();
          replies.erase(replies.begin());
          return r;
        },
        cancel, [this](std::string_view s) { statuses.emplace_back(s); });
  }
  json request_payload(size_t i) const { return json::parse(requests.at(i).at(1)["content"].get<std::string>()); }
};

ChatTurn reply(std::string content, uint64_t prompt = 50, uint64_t completion = 5) {
  ChatTurn t;
  t.content = std::move(content);
  t.prompt_tokens = prompt;
  t.completion_tokens = completion;
  return t;
}

// system, checkpoint holder, two earlier-conversation messages, the task, then two tool batches.
Conversation long_conversation() {
  Conversation c;
  c.messages = {
      msg("system", 500),       msg("assistant", 50),       msg("user", 6000, "old1"), msg("assistant", 6000, "old2"),
      msg("user", 300, "TASK"), tool_batch_assistant("c1"), msg("tool", 9000, "r1"),   tool_batch_assistant("c2"),
      msg("tool", 3000, "r2")};
  c.messages[6]["tool_call_id"] = "c1";
  c.messages[8]["tool_call_id"] = "c2";
  c.task_index = 4;
  return c;
}

TEST(Compaction, NothingHappensWithinBudget) {
  Harness h;
  auto c = long_conversation();
  auto before = c.messages;
  auto report = h.compact(c, false, message_size(c.messages));
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(c.messages, before);
  EXPECT_TRUE(h.requests.empty());
  EXPECT_TRUE(h.statuses.empty());
}

TEST(Compaction, CutsEarlierConversationFirstAndKeepsTheLastExchange) {
  Harness h;
  h.replies = {reply(kValid, 700, 40), reply(kValid, 900, 10), reply(kValid, 800, 10)};
  auto c = long_conversation();
  ASSERT_GT(message_size(c.messages), 25000u);
  auto report = h.compact(c, false, 20000);  // target 12000: the cut goes as far as it may

  ASSERT_EQ(c.messages.size(), 5u);
  EXPECT_EQ(c.task_index, 2u);
  EXPECT_TRUE(c.messages[2]["content"].get<std::string>().starts_with("TASK"));
  EXPECT_EQ(c.messages[3]["tool_calls"][0]["id"], "c2");
  EXPECT_EQ(c.messages[4]["tool_call_id"], "c2");
  EXPECT_EQ(c.messages[1]["content"], std::string(kContinuationPrefix) + kValid);
  EXPECT_EQ(c.checkpoint, kValid);
  EXPECT_EQ(h.statuses, std::vector<std::string>{kCompactingStatus});
  EXPECT_EQ(report.peak_prompt_tokens, 900u);
  EXPECT_EQ(report.completion_tokens, 60u);

  // About 21000 bytes were cut; excerpts are 10000 bytes at this budget.
  ASSERT_EQ(h.requests.size(), 3u);
  EXPECT_EQ(h.requests[0][0]["content"], kCheckpointInstruction);
  auto payload = h.request_payload(0);
  EXPECT_TRUE(payload["current_request"].get<std::string>().starts_with("TASK"));
  EXPECT_EQ(payload["previous_checkpoint"], "");
  std::string joined;
  for (size_t i = 0; i < 3; ++i) joined += h.request_payload(i)["older_history_excerpt"].get<std::string>();
  // The cut history: old1, old2, then the first batch with its result, without reasoning.
  json history = json::parse(joined);
  ASSERT_EQ(history.size(), 4u);
  EXPECT_TRUE(history[0]["content"].get<std::string>().starts_with("old1"));
  EXPECT_EQ(history[2]["tool_calls"][0]["id"], "c1");
  EXPECT_FALSE(history[2].contains("reasoning_content"));
}

TEST(Compaction, StopsCuttingOnceTheListFitsWithRoomForTheCheckpoint) {
  Harness h;
  h.replies.push_back(reply(kValid));
  Conversation c;
  c.messages = {msg("system", 100), msg("assistant", 50)};
  for (int i = 0; i < 10; ++i) c.messages.push_back(msg(i % 2 ? "assistant" : "user", 3000));
  c.messages.push_back(msg("user", 100, "TASK"));
  c.task_index = c.messages.size() - 1;
  ASSERT_GT(message_size(c.messages), 30000u);
  h.compact(c, false, 30000);  // target 18000: cut until at most 6000 bytes remain
  EXPECT_LE(message_size(c.messages) - c.messages[1]["content"].get<std::string>().size(), 6000u);
  EXPECT_EQ(c.messages.size(), 4u);  // system, holder, one earlier message, task
  EXPECT_EQ(c.task_index, 3u);
}

TEST(Compaction, ALongCutHistoryIsSummarisedExcerptByExcerpt) {
  Harness h;
  const std::string second =
      R"({"checks":[],"completed":["two"],"constraints":[],"decisions":[],"files":[],"objective":"fix","pending":[]})";
  h.replies = {reply(kValid), reply(second), reply(kValid)};
  Conversation c;
  c.messages = {msg("system", 100), msg("assistant", 50)};
  for (int i = 0; i < 10; ++i) c.messages.push_back(msg("user", 7000));
  c.messages.push_back(msg("user", 100, "TASK"));
  c.task_index = c.messages.size() - 1;
  h.compact(c, false, 48000);  // about 56000 bytes are cut  // excerpts of 24000 bytes
  ASSERT_EQ(h.requests.size(), 3u);
  EXPECT_EQ(h.request_payload(0)["previous_checkpoint"], "");
  EXPECT_EQ(h.request_payload(1)["previous_checkpoint"], kValid);
  EXPECT_EQ(h.request_payload(2)["previous_checkpoint"], second);
  EXPECT_EQ(h.request_payload(0)["more_excerpts_follow"], true);
  EXPECT_EQ(h.request_payload(1)["more_excerpts_follow"], true);
  EXPECT_EQ(h.request_payload(2)["more_excerpts_follow"], false);
  std::string joined;
  for (size_t i = 0; i < 3; ++i) joined += h.request_payload(i)["older_history_excerpt"].get<std::string>();
  EXPECT_EQ(json::parse(joined).size(), 8u);
}

TEST(Compaction, ForcedByTokensAimsBelowTheCurrentSize) {
  Harness h;
  h.replies.push_back(reply(kValid));
  auto c = long_conversation();
  uint64_t size = message_size(c.messages);
  h.compact(c, true, size * 3);  // base is the list's own size, so it cuts as far as allowed
  EXPECT_EQ(c.messages.size(), 5u);
}

TEST(Compaction, AnUnusableSummaryFallsBackToTheRecordedEvidence) {
  ChatTurn truncated = reply(kValid);
  truncated.truncated = true;
  ChatTurn with_calls = reply(kValid);
  with_calls.tool_calls.push_back({"x", "Read", json::object()});
  std::vector<std::pair<std::string, Result<ChatTurn>>> cases = {
      {"transport error", fail("The AI machine did not answer.")},
      {"cut reply", truncated},
      {"tool calls", with_calls},
      {"not JSON", reply("Sure! Here is a summary.")},
      {"files holds a number",
       reply(
           R"({"objective":"o","constraints":[],"completed":[],"files":[1],"decisions":[],"checks":[],"pending":[]})")},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    Harness h;
    h.replies.push_back(answer);
    auto c = long_conversation();
    c.checkpoint = "EARLIER";
    auto report = h.compact(c, false, 20000);
    EXPECT_FALSE(report.cancelled);
    EXPECT_EQ(h.statuses, (std::vector<std::string>{kCompactingStatus, kSummaryUnavailableStatus}));
    std::string text = c.messages[1]["content"];
    std::string expected_start =
        std::string(kContinuationPrefix) + "EARLIER\nRecent recorded evidence (summary unavailable):\nuser: old1";
    EXPECT_TRUE(text.starts_with(expected_start)) << text.substr(0, 300);
    EXPECT_NE(text.find("\u2026 trimmed\nassistant: old2"), std::string::npos);
    EXPECT_NE(text.find("\nAction Read: {\"file_path\":\"a.txt\"}\ntool: r1"), std::string::npos);
    EXPECT_EQ(c.checkpoint, text.substr(std::string(kContinuationPrefix).size()));
  }
}

TEST(Compaction, TheFallbackKeepsTheTailOfLongEvidence) {
  Harness h;  // no reply scripted: the request fails
  Conversation c;
  c.messages = {msg("system", 100), msg("assistant", 50)};
  for (int i = 0; i < 30; ++i) c.messages.push_back(msg("user", 600, "m" + std::to_string(i) + "\u00e9"));
  c.messages.push_back(msg("user", 100, "TASK"));
  c.task_index = c.messages.size() - 1;
  c.checkpoint = std::string(7000, 'p');
  h.compact(c, false, 10000);
  EXPECT_LE(c.checkpoint.size(), 11900u + std::string("\nRecent recorded evidence (summary unavailable):").size());
  EXPECT_TRUE(c.checkpoint.starts_with(std::string(6000, 'p') + "\nRecent recorded evidence (summary unavailable):"));
  EXPECT_NE(c.checkpoint.find("m29"), std::string::npos);
  EXPECT_EQ(c.checkpoint.find("m0\u00e9"), std::string::npos);
}

TEST(Compaction, CancellingDuringACheckpointRequestEndsCancelled) {
  Harness h;
  h.replies.push_back(fail("cancelled"));
  auto c = long_conversation();
  EXPECT_TRUE(h.compact(c, false, 20000).cancelled);

  Harness already;
  already.cancel = true;
  auto d = long_conversation();
  EXPECT_TRUE(already.compact(d, false, 20000).cancelled);
  EXPECT_TRUE(already.requests.empty());
}

TEST(Compaction, NothingIsCutWhenOnlyTheLastExchangeIsLarge) {
  Harness h;
  Conversation c;
  c.messages = {msg("system", 100), msg("assistant", 50), msg("user", 100, "TASK"), tool_batch_assistant("c1"),
                msg("tool", 40000)};
  c.task_index = 2;
  auto before = c.messages;
  h.compact(c, false, 20000);
  EXPECT_EQ(c.messages, before);
  EXPECT_TRUE(h.requests.empty());
  EXPECT_TRUE(h.statuses.empty());
}

TEST(Checkpoint, AcceptsOnlyTheSevenTypedKeys) {
  const std::string with_notes =
      R"({"objective":"o","constraints":[],"completed":[],"files":["a"],"decisions":[],"checks":[],"pending":[],"notes":"kept"})";
  struct Case {
    std::string reply;
    bool valid;
  };
  for (
      const auto& c : std::vector<Case>{
          {kValid, true},
          {"```json\n" + kValid + "\n```", true},
          {"```\n" + kValid + "\n```", true},
          {"  " + kValid + "\n", true},
          {"```json\n" + kValid, false},
          {with_notes, true},
          {R"({"objective":"  ","constraints":[],"completed":[],"files":[],"decisions":[],"checks":[],"pending":[]})",
           false},
          {R"({"objective":"o","constraints":[],"completed":[],"files":[],"decisions":[],"checks":[]})", false},
          {R"({"objective":"o","constraints":"none","completed":[],"files":[],"decisions":[],"checks":[],"pending":[]})",
           false},
          {"[1,2]", false},
          {R"({"objective":"o","constraints":[],"completed":[")" + std::string(12000, 'a') +
               R"("],"files":[],"decisions":[],"checks":[],"pending":[]})",
           false},
      }) {
    auto parsed = parse_checkpoint(c.reply);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.reply.substr(0, 80);
  }
  EXPECT_EQ(
      parse_checkpoint(with_notes).value(),
      R"({"checks":[],"completed":[],"constraints":[],"decisions":[],"files":["a"],"notes":"kept","objective":"o","pending":[]})");
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
  EXPECT_EQ(utf8_prefix("abc", 10), "abc");
  EXPECT_EQ(utf8_prefix("ab\u00e9", 3), "ab");
  EXPECT_EQ(utf8_prefix("ab\u00e9", 4), "ab\u00e9");
  EXPECT_EQ(utf8_prefix("\u20ac\u20ac", 5), "\u20ac");
}

}  // namespace
}  // namespace halvex::local_agent
