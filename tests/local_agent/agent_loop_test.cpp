// Whole agent runs against the scripted model server and a real project folder: what is sent to
// the model, which lines the transcript receives, and how each run ends.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fake_model_server.h"
#include "local_agent/agent_loop.h"
#include "support/test_support.h"

namespace halvex::local_agent {
namespace {

using json = nlohmann::json;
using halvex::testing::FakeModelServer;
using halvex::testing::text_reply;
using halvex::testing::tool_call_reply;
using nlohmann::ordered_json;
using Kind = LocalRunOutcome::Kind;
using namespace std::chrono_literals;

constexpr const char* kRepeatNudgeStart = "Recent tool calls repeated the same actions and results.";

class AgentLoop : public ::testing::Test {
 protected:
  halvex::testing::TempDir project;
  FakeModelServer server;
  std::atomic<bool> cancel{false};
  std::vector<ordered_json> lines;
  std::mutex lines_mutex;

  AgentRunInputs inputs(std::string prompt = "Fix the greeting.", AgentMode mode = AgentMode::Full) {
    AgentRunInputs in;
    in.folder = project.path().string();
    in.prompt = std::move(prompt);
    in.model = "qwen3.8-27b";
    in.endpoint = server.url();
    in.mode = mode;
    return in;
  }

  LocalRunOutcome run(const AgentRunInputs& in,
                      AgentBudgets budgets = compute_budgets(std::nullopt, std::nullopt, "m")) {
    return run_agent_loop(in, budgets, cancel, [this](const ordered_json& line) {
      std::lock_guard lock(lines_mutex);
      lines.push_back(line);
    });
  }

  // The chat requests the model received (the catalog is not read by the loop).
  std::vector<json> chat_bodies() {
    std::vector<json> out;
    for (const auto& r : server.requests())
      if (r["target"] == "/v1/chat/completions") out.push_back(r["body"]);
    return out;
  }

  std::vector<std::string> line_kinds() {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      std::string kind = l["type"];
      if (kind == "assistant")
        kind += l.contains("delta") ? ":text" : ":" + l["message"]["content"][0]["type"].get<std::string>();
      if (kind == "user") kind += ":" + l["message"]["content"][0]["type"].get<std::string>();
      out.push_back(kind);
    }
    return out;
  }
};

TEST_F(AgentLoop, ReadsEditsRunsTheCheckAndAnswers) {
  halvex::testing::write_file(project.path() / "greet.txt", "hello wrld\n");
  std::filesystem::create_directory(project.path() / "src");
  server.push_reply(tool_call_reply({{"Read", {{"file_path", "greet.txt"}}}}, 100, 10));
  server.push_reply(tool_call_reply(
      {{"Edit", {{"file_path", "greet.txt"}, {"old_string", "wrld"}, {"new_string", "world"}}}}, 300, 20));
  server.push_reply(tool_call_reply({{"Shell", {{"command", "grep -c world greet.txt"}}}}, 200, 5));
  server.push_reply(text_reply("Fixed the typo in greet.txt; the check finds it."));

  auto in = inputs();
  in.history = {{"user", "fix it"}, {"assistant", "   "}, {"tool", "x"}};
  auto outcome = run(in);

  ASSERT_EQ(outcome.kind, Kind::Completed) << outcome.error;
  EXPECT_EQ(halvex::testing::read_file(project.path() / "greet.txt"), "hello world\n");

  auto bodies = chat_bodies();
  ASSERT_EQ(bodies.size(), 4u);
  const json& first = bodies[0]["messages"];
  EXPECT_EQ(first[0]["role"], "system");
  EXPECT_TRUE(first[0]["content"].get<std::string>().ends_with("\n\nThe project root holds:\nsrc/\ngreet.txt"));
  EXPECT_EQ(first[1], (json{{"role", "assistant"},
                            {"content", "I will keep working on the task until it is complete or blocked."}}));
  EXPECT_EQ(first[2], (json{{"role", "user"}, {"content", "fix it"}}));
  EXPECT_EQ(first[3], (json{{"role", "user"}, {"content", "x"}}));
  EXPECT_EQ(first[4], (json{{"role", "user"}, {"content", "Fix the greeting."}}));
  EXPECT_EQ(first.size(), 5u);
  EXPECT_EQ(bodies[0]["tools"].size(), 10u);

  // The ids are the run's own, numbered by batch, and the tool messages answer them.
  const json& last = bodies[3]["messages"];
  ASSERT_EQ(last.size(), 11u);
  for (size_t batch = 1; batch <= 3; ++batch) {
    const json& assistant = last[3 + 2 * batch];
    const json& tool = last[4 + 2 * batch];
    std::string id = assistant["tool_calls"][0]["id"];
    EXPECT_TRUE(id.starts_with("local_")) << id;
    EXPECT_TRUE(id.ends_with("_" + std::to_string(batch) + "_0")) << id;
    EXPECT_EQ(tool["tool_call_id"], id);
    EXPECT_EQ(assistant["tool_calls"][0]["type"], "function");
    EXPECT_TRUE(assistant["tool_calls"][0]["function"]["arguments"].is_string());
  }
  EXPECT_EQ(last[10]["content"], "exit 0\n1\n");

  EXPECT_EQ(line_kinds(), (std::vector<std::string>{"assistant:tool_use", "user:tool_result", "assistant:tool_use",
                                                    "user:tool_result", "assistant:tool_use", "user:tool_result",
                                                    "assistant:text", "result"}));
  EXPECT_EQ(lines[0]["message"]["content"][0]["input"], (ordered_json{{"file_path", "greet.txt"}}));
  EXPECT_EQ(lines[1]["message"]["content"][0]["is_error"], false);
  EXPECT_EQ(lines.back().dump(),
            R"({"type":"result","is_error":false,"result":"Fixed the typo in greet.txt; the check finds it.",)"
            R"("total_cost_usd":0,"usage":{"input_tokens":300,"output_tokens":42}})");
}

TEST_F(AgentLoop, TaskFailedEndsTheRunOnlyWhenItStandsAlone) {
  halvex::testing::write_file(project.path() / "a.txt", "alpha\n");
  json failed = {{"reason", " tests need a database "}, {"recovery_attempted", "tried sqlite"}};
  server.push_reply(tool_call_reply({{"Read", {{"file_path", "a.txt"}}}, {"TaskFailed", failed}}));
  server.push_reply(tool_call_reply({{"TaskFailed", {{"reason", "x"}, {"recovery_attempted", "  "}}}}));
  server.push_reply(tool_call_reply({{"TaskFailed", failed}}));

  auto outcome = run(inputs());
  const std::string text = "Task blocked: tests need a database\nRecovery attempted: tried sqlite";
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_EQ(outcome.error, text);

  const std::string misuse =
      "Call TaskFailed alone with a specific reason and recovery_attempted. Otherwise keep working.";
  auto results = [&] {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& l : lines)
      if (l["type"] == "user")
        out.emplace_back(l["message"]["content"][0]["content"], l["message"]["content"][0]["is_error"]);
    return out;
  }();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[0].first.find("alpha") != std::string::npos);
  EXPECT_FALSE(results[0].second);
  EXPECT_EQ(results[1], std::pair(misuse, true));
  EXPECT_EQ(results[2], std::pair(misuse, true));
  EXPECT_EQ(results[3], std::pair(text, false));
  EXPECT_EQ(lines.back()["type"], "result");
  EXPECT_EQ(lines.back()["is_error"], true);
  EXPECT_EQ(lines.back()["result"], text);
  EXPECT_EQ(lines.back()["total_cost_usd"], 0);
}

// Which batch (1-based) is followed by the repeated-action nudge, for a script of Read paths.
TEST_F(AgentLoop, RepeatedBatchesGetOneNudgePerFullRepetition) {
  halvex::testing::write_file(project.path() / "a.txt", "alpha\n");
  halvex::testing::write_file(project.path() / "b.txt", "beta\n");
  struct Case {
    std::vector<std::string> reads;
    std::vector<size_t> nudged_after;
  };
  std::vector<Case> cases = {
      {{"a.txt", "a.txt"}, {}},
      {{"a.txt", "a.txt", "a.txt"}, {3}},
      {{"a.txt", "b.txt", "a.txt", "b.txt", "a.txt", "b.txt"}, {6}},
      {{"a.txt", "b.txt", "a.txt", "b.txt", "a.txt"}, {}},
      // After a nudge the window starts empty: three more are needed.
      {{"a.txt", "a.txt", "a.txt", "a.txt", "a.txt", "a.txt"}, {3, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.reads));
    FakeModelServer fresh;
    for (const auto& path : c.reads) fresh.push_reply(tool_call_reply({{"Read", {{"file_path", path}}}}));
    fresh.push_reply(text_reply("done"));
    auto in = inputs();
    in.endpoint = fresh.url();
    ASSERT_EQ(run(in).kind, Kind::Completed);
    const json final_messages = fresh.requests().back()["body"]["messages"];
    std::vector<size_t> nudged;
    size_t batch = 0;
    for (const auto& m : final_messages) {
      if (m["role"] == "assistant" && m.contains("tool_calls")) ++batch;
      if (m["role"] == "user" && m["content"].get<std::string>().starts_with(kRepeatNudgeStart))
        nudged.push_back(batch);
    }
    EXPECT_EQ(nudged, c.nudged_after);
  }
}

TEST_F(AgentLoop, AnOutputLimitCutDropsTheReplyAndNudgesOnce) {
  server.push_reply(text_reply("I will now write the whole fi", "length"));
  server.push_reply(text_reply("Again too lo", "length"));
  server.push_reply(text_reply("Short answer."));
  auto outcome = run(inputs());
  ASSERT_EQ(outcome.kind, Kind::Completed);
  auto bodies = chat_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  const json& third = bodies[2]["messages"];
  ASSERT_EQ(third.size(), 4u);  // system, keep-working line, task, one nudge
  EXPECT_EQ(third[3]["role"], "user");
  EXPECT_TRUE(third[3]["content"].get<std::string>().starts_with(
      "Your last response reached the per-response output limit. None of its tool calls were executed."));
  size_t statuses = 0;
  for (const auto& l : lines)
    if (l == status_line("Output limit reached \u2014 retrying with a smaller response")) ++statuses;
  EXPECT_EQ(statuses, 2u);
}

TEST_F(AgentLoop, ABlankFinalReplyFailsWithoutAnEndLine) {
  server.push_reply(text_reply("   "));
  auto outcome = run(inputs());
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_EQ(outcome.error, kEmptyReply);
  for (const auto& l : lines) EXPECT_NE(l["type"], "result");
}

TEST_F(AgentLoop, ServerErrorsEndTheRunWithTheirText) {
  server.push_reply({{"status", 500}, {"body", "boom"}});
  auto outcome = run(inputs());
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_FALSE(outcome.error.empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(AgentLoop, ReplyTextIsBatchedIntoLinesAndFlushedAtTheEnd) {
  std::string text;
  json frames = json::array();
  for (int i = 0; i < 20; ++i) {
    std::string piece = "fragment" + std::to_string(i % 10) + ".";  // 10 bytes
    text += piece;
    frames.push_back({{"event", halvex::testing::content_chunk(piece)}});
    frames.push_back({{"delayMs", 10}});
  }
  frames.push_back({{"event", halvex::testing::finish_chunk("stop")}});
  frames.push_back("data: [DONE]\n\n");
  server.push_reply({{"contentType", "text/event-stream"}, {"frames", frames}});
  ASSERT_EQ(run(inputs()).kind, Kind::Completed);

  std::string joined;
  size_t text_lines = 0;
  for (const auto& l : lines)
    if (l["type"] == "assistant" && l.contains("delta")) {
      joined += l["message"]["content"][0]["text"].get<std::string>();
      ++text_lines;
    }
  EXPECT_EQ(joined, text);
  EXPECT_GE(text_lines, 1u);
  EXPECT_LT(text_lines, 20u);  // not one line per fragment
  EXPECT_EQ(lines.back()["result"], text);
}

TEST_F(AgentLoop, CancelMidStreamEndsCancelledWithoutAnEndLine) {
  server.push_reply(
      {{"contentType", "text/event-stream"},
       {"frames", json::array({{{"event", halvex::testing::content_chunk("Working on it")}}, {{"hold", true}}})}});
  std::thread stopper([&] {
    ASSERT_TRUE(server.wait_for_requests(1));
    std::this_thread::sleep_for(50ms);  // let the first fragment arrive before the stop
    cancel = true;
  });
  auto outcome = run(inputs());
  stopper.join();
  server.release();
  EXPECT_EQ(outcome.kind, Kind::Cancelled);
  for (const auto& l : lines) EXPECT_NE(l["type"], "result");
}

TEST_F(AgentLoop, CancelDuringAToolStopsBeforeTheNextCall) {
  halvex::testing::write_file(project.path() / "a.txt", "alpha\n");
  // The first call signals through a file that it is running, then waits; the run is cancelled
  // meanwhile and the second call never runs.
  server.push_reply(tool_call_reply(
      {{"Shell", {{"command", "touch started; sleep 1"}}}, {"Write", {{"file_path", "b.txt"}, {"content", "never"}}}}));
  std::thread stopper([&] {
    ASSERT_TRUE(halvex::testing::eventually([&] { return std::filesystem::exists(project.path() / "started"); }));
    cancel = true;
  });
  auto outcome = run(inputs());
  stopper.join();
  EXPECT_EQ(outcome.kind, Kind::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(project.path() / "b.txt"));
  EXPECT_EQ(chat_bodies().size(), 1u);
}

TEST_F(AgentLoop, CancelStopsAShellCommandInFlightWithEverythingItStarted) {
  // Without the stop reaching the command, the run would sit here for the whole sleep.
  server.push_reply(tool_call_reply({{"Shell", {{"command", "sleep 600 & echo $! > child.pid; sleep 600"}}}}));
  std::thread stopper([&] {
    ASSERT_TRUE(halvex::testing::eventually([&] { return std::filesystem::exists(project.path() / "child.pid"); }));
    cancel = true;
  });
  auto outcome = run(inputs("Do it.", AgentMode::Full));
  stopper.join();
  EXPECT_EQ(outcome.kind, Kind::Cancelled);
  const std::string pid = halvex::testing::read_file(project.path() / "child.pid");
  const std::string stat = "/proc/" + std::to_string(std::stoi(pid)) + "/stat";
  auto running = [&] {
    std::ifstream in(stat);
    std::string id, name, state;
    return in >> id >> name >> state && state != "Z";
  };
  EXPECT_TRUE(halvex::testing::eventually([&] { return !running(); })) << "the background child outlived Stop";
}

TEST_F(AgentLoop, PlanningRunsOfferOnlyTheReadingTools) {
  server.push_reply(text_reply("The plan."));
  ASSERT_EQ(run(inputs("Plan it.", agent_mode("plan"))).kind, Kind::Completed);
  auto body = chat_bodies().at(0);
  EXPECT_EQ(body["tools"].size(), 6u);
  std::string system = body["messages"][0]["content"];
  EXPECT_NE(system.find("This run is PLANNING ONLY"), std::string::npos);
  EXPECT_EQ(system.find("Shell"), std::string::npos);
}

TEST(AgentMode, FollowsThePermissionWordExactly) {
  EXPECT_EQ(agent_mode("plan"), AgentMode::Planning);
  EXPECT_EQ(agent_mode("full"), AgentMode::Full);
  for (const char* word : {"acceptEdits", "", "Full", "PLAN", "whatever"})
    EXPECT_EQ(agent_mode(word), AgentMode::Restricted) << word;
}

TEST(Budgets, FollowTheContextAndTheOutputLimit) {
  struct Case {
    std::optional<uint64_t> context, max_tokens;
    uint64_t tokens, bytes;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt, 22528, 67584},
                                         {8192, std::nullopt, 1024, 3072},
                                         {32768, 4096, 26624, 79872},
                                         {131072, std::nullopt, 120832, 90000},
                                         {11265, std::nullopt, 1025, 3075},
                                         {2048, UINT64_MAX, 1024, 3072}}) {
    auto b = compute_budgets(c.context, c.max_tokens, "m");
    EXPECT_EQ(b.token_budget, c.tokens);
    EXPECT_EQ(b.message_budget, c.bytes);
  }
}

TEST(Budgets, CheckpointOptionsFitTheModel) {
  auto oss = compute_budgets(std::nullopt, std::nullopt, "gpt-oss-20b").checkpoint_options;
  EXPECT_EQ(oss.temperature, 0.2);
  EXPECT_EQ(oss.max_tokens, 4096u);
  EXPECT_EQ(oss.reasoning_effort, "low");
  EXPECT_EQ(oss.thinking, std::nullopt);
  for (const char* model : {"qwen3.8-27b", "glm-4.7-flash"}) {
    auto o = compute_budgets(std::nullopt, std::nullopt, model).checkpoint_options;
    EXPECT_EQ(o.thinking, false);
    EXPECT_EQ(o.reasoning_effort, std::nullopt);
  }
  auto other = compute_budgets(std::nullopt, std::nullopt, "GPT-OSS-20B").checkpoint_options;
  EXPECT_EQ(other.reasoning_effort, std::nullopt);
  EXPECT_EQ(other.thinking, std::nullopt);
}

}  // namespace
}  // namespace halvex::local_agent
