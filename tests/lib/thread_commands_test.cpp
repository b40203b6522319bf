#include <gtest/gtest.h>

#include "lib/dispatcher.h"
#include "model_proxy/reservation.h"
#include "model_proxy/serve.h"
#include "recording_responder.h"
#include "support/event_recorder.h"
#include "support/test_support.h"
#include "thread/thread_runs.h"

using namespace halvex;
using namespace halvex::model_proxy;
using namespace halvex::testing;

namespace {
Call run(const AppContext& app, const std::string& name, json args = json::object()) {
  Call call(name, std::move(args));
  EXPECT_TRUE(dispatch_command(app, call.request));
  EXPECT_TRUE(call.responder->wait());
  return call;
}
}  // namespace

TEST(ThreadCommands, CancelAndActiveReadTheRegistry) {
  auto app = headless_app();
  EXPECT_EQ(run(app, "thread_active").responder->error,
            "state not managed for field `runs` on command `thread_active`. You must call `.manage()` before using "
            "this command");
  auto runs = std::make_shared<thread::ThreadRuns>();
  app.manage(runs);
  auto entry = std::make_shared<thread::ThreadRunEntry>();
  runs->try_register("run-1", entry);
  EXPECT_EQ(run(app, "thread_active").responder->value, json::array({"run-1"}));
  EXPECT_EQ(run(app, "thread_cancel", {{"runId", "run-2"}}).responder->value, json(false));
  EXPECT_EQ(run(app, "thread_cancel", {{"runId", "run-1"}}).responder->value, json(true));
  EXPECT_TRUE(entry->cancel);
}

TEST(ThreadCommands, RunArgumentsAreReadBeforeAnythingStarts) {
  auto app = headless_app();
  auto runs = std::make_shared<thread::ThreadRuns>();
  app.manage(runs);
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {json::object(), "invalid args `args` for command `thread_run`: command thread_run missing required key args"},
      {{{"args", {{"cwd", "/tmp"}, {"prompt", "hi"}}}},
       "invalid args `args` for command `thread_run`: missing field `runId`"},
      {{{"args", {{"runId", "r"}, {"cwd", "/tmp"}, {"prompt", 3}}}},
       "invalid args `args` for command `thread_run`: invalid type: integer `3`, expected a string"},
      {{{"args", {{"runId", "r"}, {"cwd", "/tmp"}, {"prompt", " \n "}}}}, "Write a message first."},
      // A local run's model options are refused here, not by a done event after the run started.
      {{{"args",
         {{"runId", "r"},
          {"cwd", "/tmp"},
          {"prompt", "hi"},
          {"engine", "local"},
          {"endpoint", "http://127.0.0.1:9/v1"},
          {"modelOptions", {{"thinking", false}, {"effort", "high"}}}}}},
       "invalid args `args` for command `thread_run`: unknown field `effort`, expected one of `temperature`, "
       "`maxTokens`, `reasoningEffort`, `thinking`"},
      {{{"args",
         {{"runId", "r"},
          {"cwd", "/tmp"},
          {"prompt", "hi"},
          {"engine", "local"},
          {"endpoint", "http://127.0.0.1:9/v1"},
          {"modelOptions", {{"reasoningEffort", 2}}}}}},
       "invalid args `args` for command `thread_run`: invalid type: integer `2`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(app, "thread_run", c.args).responder->error, c.error) << c.args.dump();
  EXPECT_EQ(runs->active(), std::vector<std::string>{});
}

TEST(ThreadCommands, AStartedRunReportsThroughTheApplicationsEvents) {
  ScopedEnv bin("HALVEX_CLAUDE_BIN", HALVEX_FIXTURES_DIR "/fakebin/claude");
  TempDir project;
  EventRecorder events;
  auto app = headless_app(&events);
  app.manage(std::make_shared<thread::ThreadRuns>());
  auto started = run(app, "thread_run", {{"args", {{"runId", "r1"}, {"cwd", project.path()}, {"prompt", "hi"}}}});
  EXPECT_EQ(started.responder->value, json(nullptr));
  ASSERT_TRUE(events.wait_until([](const auto& all) { return !all.empty() && all.back().payload["kind"] == "done"; }));
  auto all = events.events();
  ASSERT_EQ(all.size(), 6u);
  for (const auto& e : all) EXPECT_EQ(e.name, "thread://event");
  EXPECT_EQ(all.front().payload.dump(),
            R"({"runId":"r1","kind":"line","line":{"type":"system","subtype":"init","session_id":"fake-sess-1"},)"
            R"("ok":null,"cancelled":null,"error":null})");
  EXPECT_EQ(all.back().payload["ok"], true);
}

TEST(ThreadCommands, UpstreamIsStoredOnceTheProxyRuns) {
  auto app = headless_app();
  // Before the proxy exists the address is accepted and dropped.
  if (!model_proxy_upstream()) {
    EXPECT_EQ(run(app, "model_proxy_set_upstream", {{"upstream", "http://a"}}).responder->value, json(nullptr));
  }
  auto reservation = reserve_proxy_port();
  ASSERT_TRUE(reservation);
  ASSERT_TRUE(start_model_proxy(reservation->listener, [](const std::string&, ordered_json) {}));
  EXPECT_EQ(run(app, "model_proxy_set_upstream", {{"upstream", "http://10.0.0.5:8080"}}).responder->value,
            json(nullptr));
  EXPECT_EQ(*model_proxy_upstream()->lock(), "http://10.0.0.5:8080");
  EXPECT_EQ(run(app, "model_proxy_set_upstream", json::object()).responder->error,
            "invalid args `upstream` for command `model_proxy_set_upstream`: command model_proxy_set_upstream missing "
            "required key upstream");
}
