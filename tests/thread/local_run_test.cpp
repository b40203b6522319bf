// Thread runs with the built-in agent, through the real runner against the scripted model server:
// how a run waits for its AI machine, reports and ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fake_model_server.h"
#include "run_recorder.h"
#include "support/test_support.h"
#include "thread/local_run.h"
#include "thread/thread_run.h"

using namespace halvex;
using namespace halvex::thread;
using namespace std::chrono_literals;
using halvex::testing::FakeModelServer;
using halvex::testing::ordered_json;
using halvex::testing::RunRecorder;
using halvex::testing::text_reply;
using json = nlohmann::json;

namespace {

const ordered_json kWaiting = {{"type", "local_status"}, {"status", "Waiting for AI machine"}};

class LocalRun : public ::testing::Test {
 protected:
  halvex::testing::TempDir project;
  FakeModelServer server;
  RunRecorder recorder;

  // Runs are cancelled before the held reply is released, so they do not carry on with it. Waiting
  // before the release could stall on a run that is still held by the server.
  void TearDown() override {
    auto ids = recorder.runs()->active();
    for (const auto& id : ids) recorder.runs()->cancel(id);
    server.release();
    for (const auto& id : ids) recorder.wait_done(id);
  }

  // The model stays empty, so a run uses the one the server's catalog offers unless a test names
  // another.
  ThreadRunArgs args(const std::string& run_id, const std::string& endpoint) {
    ThreadRunArgs a{.run_id = run_id, .cwd = project.path().string(), .prompt = "Say hello."};
    a.engine = "local";
    a.endpoint = endpoint;
    return a;
  }

  // ASSERT needs a void function and returns only from this helper. After a failed start the test
  // itself goes on, and done_of then reports the missing event.
  void start(const ThreadRunArgs& a) { ASSERT_TRUE(start_thread_run(recorder.host(), a, cli::Environment())); }

  ordered_json done_of(const std::string& run_id) {
    auto done = recorder.wait_done(run_id);
    EXPECT_TRUE(done) << "no done event for " << run_id;
    if (!done) return {};
    // The registry as it was at the moment of the event must not list this run. An empty list is
    // accepted too, which covers runs that were never registered.
    EXPECT_TRUE(done->active_when_emitted.empty() ||
                std::find(done->active_when_emitted.begin(), done->active_when_emitted.end(), run_id) ==
                    done->active_when_emitted.end());
    return done->payload;
  }

  static ordered_json done(const std::string& id, bool ok, bool cancelled, ordered_json error) {
    return {{"runId", id}, {"kind", "done"}, {"line", nullptr}, {"ok", ok}, {"cancelled", cancelled}, {"error", error}};
  }

  // The held reply keeps a run on its machine until release().
  static json held_reply() {
    // The hold comes first, so no text is streamed before release(). The remaining frames then
    // form a complete reply: one piece of text, the finish reason and the end marker.
    return {{"contentType", "text/event-stream"},
            {"frames", json::array({{{"hold", true}},
                                    {{"event", halvex::testing::content_chunk("First answer.")}},
                                    {{"event", halvex::testing::finish_chunk("stop")}},
                                    "data: [DONE]\n\n"})}};
  }

  size_t count(const std::vector<ordered_json>& lines, const ordered_json& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
};

TEST_F(LocalRun, AnswersWithTheMachinesOnlyModelAndEndsOk) {
  server.push_reply(text_reply("Hello there, from the agent."));
  start(args("r1", server.url()));
  EXPECT_EQ(done_of("r1"), done("r1", true, false, nullptr));
  auto lines = recorder.lines_of("r1");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().dump(),
            R"({"type":"local_status","status":"Loading model / preparing response","model":"qwen3.8-27b"})");
  EXPECT_EQ(lines.back()["type"], "result");
  EXPECT_EQ(lines.back()["result"], "Hello there, from the agent.");
  EXPECT_EQ(count(lines, kWaiting), 0u);
  auto requests = server.requests();
  // The first request reads the model catalog and the second is the chat turn. Only the chat turn
  // uses up a queued reply, so one pushed reply is enough for two requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["target"], "/v1/models");
  EXPECT_EQ(requests[1]["body"]["model"], "qwen3.8-27b");
}

TEST_F(LocalRun, EndsWithTheFirstProblemBeforeTheLoop) {
  struct Case {
    std::string name;
    // Each case starts from arguments that would work and spoils one of them, so the error can
    // only come from that change.
    std::function<void(ThreadRunArgs&)> change;
    std::string error;
    bool reaches_server;
  };
  std::vector<Case> cases = {
      {"folder gone", [&](ThreadRunArgs& a) { a.cwd = (project.path() / "gone").string(); }, std::string(kFolderGone),
       false},
      {"bad address", [](ThreadRunArgs& a) { a.endpoint = "ftp://127.0.0.1"; },
       "Use an http:// or https:// server address, optionally ending in /v1.", false},
      {"unknown model", [](ThreadRunArgs& a) { a.model = "other-model"; },
       "`other-model` is not available on this AI machine. Refresh its model list in Settings.", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = "fail" + std::to_string(n++);
    auto a = args(id, server.url());
    c.change(a);
    // The server is shared by all cases and keeps its earlier requests, so only growth during this
    // case counts.
    size_t before = server.requests().size();
    // The thread body itself, as when the folder vanished after `thread_run` answered.
    auto entry = std::make_shared<ThreadRunEntry>();
    // The inputs are worked out on the test's thread, before the new one starts, so the thread
    // does not touch the local arguments. The shared pointer keeps the entry alive for as long as
    // the detached thread needs it.
    std::thread([host = recorder.host(), entry, inputs = local_run_inputs(a)] {
      run_local_agent(host, *entry, inputs);
    }).detach();
    // The thread is detached, so the done event is what tells the test that it has finished its
    // work.
    EXPECT_EQ(done_of(id), done(id, false, false, c.error));
    EXPECT_TRUE(recorder.lines_of(id).empty());
    EXPECT_EQ(server.requests().size() > before, c.reaches_server);
  }
}

TEST_F(LocalRun, TwoRunsOnOneMachineTakeTurnsWhileAnotherMachineDoesNot) {
  FakeModelServer other;
  // Replies are handed out in the order they were pushed: the held one goes to the first run and
  // the next one to the second.
  server.push_reply(held_reply());
  server.push_reply(text_reply("Second answer."));
  other.push_reply(text_reply("Other machine answer."));

  start(args("first", server.url()));
  ASSERT_TRUE(server.wait_for_requests(2));  // the first run holds the machine in its turn
  // The same machine written differently, so the queue compares normalised addresses.
  start(args("second", "127.0.0.1:" + std::to_string(server.port()) + "/v1/"));
  start(args("elsewhere", other.url()));

  // This run ends while the first is still held, which shows that each machine has its own queue.
  EXPECT_EQ(done_of("elsewhere")["ok"], true);
  ASSERT_TRUE(recorder.wait_lines("second", 1));
  EXPECT_EQ(recorder.lines_of("second"), std::vector<ordered_json>{kWaiting});
  // The count stays at the first run's two requests, catalog and held chat, so waiting happens
  // before any contact with the server.
  EXPECT_EQ(server.requests().size(), 2u);  // the second has not even read the catalog
  EXPECT_EQ(count(recorder.lines_of("elsewhere"), kWaiting), 0u);

  server.release();
  EXPECT_EQ(done_of("first")["ok"], true);
  EXPECT_EQ(done_of("second")["ok"], true);
  auto second_lines = recorder.lines_of("second");
  EXPECT_EQ(count(second_lines, kWaiting), 1u);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2]["target"], "/v1/models");
  // Request 1 is the first run's chat and request 2 the second run's catalog read. The times show
  // that the second began only after the first reply had ended, with no overlap.
  EXPECT_GE(requests[2]["startMs"].get<double>(), requests[1]["endMs"].get<double>());
}

TEST_F(LocalRun, CancellingAWaitingRunLetsTheNextOneMoveUp) {
  server.push_reply(held_reply());
  server.push_reply(text_reply("Third answer."));
  start(args("holder", server.url()));
  ASSERT_TRUE(server.wait_for_requests(2));
  // Each run is started only after the one before it has reported that it is waiting. That fixes
  // the queue as holder, waiting, behind; without it the two could line up either way.
  start(args("waiting", server.url()));
  ASSERT_TRUE(recorder.wait_lines("waiting", 1));
  start(args("behind", server.url()));
  ASSERT_TRUE(recorder.wait_lines("behind", 1));

  ASSERT_TRUE(recorder.runs()->cancel("waiting"));
  // The holder still has the machine here, so a cancelled run ends at once without waiting for its
  // turn.
  EXPECT_EQ(done_of("waiting"), done("waiting", false, true, nullptr));
  server.release();
  EXPECT_EQ(done_of("holder")["ok"], true);
  EXPECT_EQ(done_of("behind")["ok"], true);
  // Only two replies were queued, and the second reaches this run, so the cancelled one never sent
  // a chat request.
  EXPECT_EQ(recorder.lines_of("behind").back()["result"], "Third answer.");
}

TEST_F(LocalRun, CancellingMidStreamEndsCancelledAndFreesTheMachine) {
  server.push_reply(held_reply());
  start(args("stream", server.url()));
  ASSERT_TRUE(server.wait_for_requests(2));
  // The reply is still held and is not released, so the cancel has to break off a read that would
  // otherwise get no more data.
  ASSERT_TRUE(recorder.runs()->cancel("stream"));
  EXPECT_EQ(done_of("stream"), done("stream", false, true, nullptr));

  server.push_reply(text_reply("Free again."));
  start(args("after", server.url()));
  EXPECT_EQ(done_of("after")["ok"], true);
  // No waiting line means that the cancelled run had given up the machine by the time its done
  // event was seen.
  EXPECT_EQ(count(recorder.lines_of("after"), kWaiting), 0u);
}

TEST_F(LocalRun, ASmallContextIsCompactedWithTheModelsCheckpointOptions) {
  server.set_models(json::parse(R"({"data":[{"id":"gpt-oss-20b","meta":{"n_ctx":8192}}]})"));
  // The budget is 3072 bytes, so the two earlier messages are cut and summarised in two
  // excerpts of at most 1536 bytes.
  for (int i = 0; i < 2; ++i)
    server.push_reply(text_reply(
        R"({"objective":"greet","constraints":[],"completed":[],"files":[],"decisions":[],"checks":[],"pending":["say hello"]})"));
  server.push_reply(text_reply("Hello."));
  auto a = args("small", server.url());
  a.model = "gpt-oss-20b";
  // The two messages hold 2000 bytes of text in all, each filled with its own letter and large
  // enough to need shortening under this context size.
  a.history = std::vector<std::pair<std::string, std::string>>{{"user", std::string(1000, 'a')},
                                                               {"assistant", std::string(1000, 'b')}};
  start(a);
  EXPECT_EQ(done_of("small")["ok"], true);

  auto requests = server.requests();
  // The four requests are the catalog, one checkpoint for each of the two excerpts, and the real
  // turn.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_FALSE(requests[2]["body"].contains("tools"));
  const json& checkpoint = requests[1]["body"];
  EXPECT_FALSE(checkpoint.contains("tools"));
  EXPECT_EQ(checkpoint["reasoning_effort"], "low");
  EXPECT_EQ(checkpoint["temperature"], 0.2);
  EXPECT_EQ(checkpoint["max_tokens"], 4096);
  EXPECT_TRUE(checkpoint["messages"][0]["content"].get<std::string>().starts_with("Create a continuation checkpoint"));
  // Tools are offered only on the real turn. The checkpoint requests carry none, so the model can
  // only answer with the summary text.
  EXPECT_EQ(requests[3]["body"]["tools"].size(), 10u);
  const json& turn = requests[3]["body"]["messages"];
  ASSERT_EQ(turn.size(), 3u);  // the earlier conversation was folded into the checkpoint
  // The second message ends with the checkpoint's own JSON, so what the model wrote is passed on
  // to the turn.
  EXPECT_TRUE(turn[1]["content"].get<std::string>().ends_with(R"("pending":["say hello"]})"));
  ordered_json compacting = {{"type", "local_status"},
                             {"status", "Compacting context \u2014 preserving task progress"}};
  // Two summaries were made, but the status is shown once for the whole compaction.
  EXPECT_EQ(count(recorder.lines_of("small"), compacting), 1u);
}

}  // namespace
