#include <gtest/gtest.h>

#include "lib/dispatcher.h"
#include "model_proxy/reservation.h"
#include "model_proxy/serve.h"
#include "recording_responder.h"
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
  auto runs = std::make_shared<ThreadRuns>();
  app.manage(runs);
  auto entry = std::make_shared<ThreadRunEntry>();
  runs->insert("run-1", entry);
  EXPECT_EQ(run(app, "thread_active").responder->value, json::array({"run-1"}));
  EXPECT_EQ(run(app, "thread_cancel", {{"runId", "run-2"}}).responder->value, json(false));
  EXPECT_EQ(run(app, "thread_cancel", {{"runId", "run-1"}}).responder->value, json(true));
  EXPECT_TRUE(entry->cancel);
}

TEST(ThreadCommands, UpstreamIsStoredOnceTheProxyRuns) {
  auto app = headless_app();
  // Before the proxy exists the address is accepted and dropped.
  if (!model_proxy_upstream()) EXPECT_EQ(run(app, "model_proxy_set_upstream", {{"upstream", "http://a"}}).responder->value, json(nullptr));
  auto reservation = reserve_proxy_port();
  ASSERT_TRUE(reservation);
  ASSERT_TRUE(start_model_proxy(reservation->listener, [](const std::string&, ordered_json) {}));
  EXPECT_EQ(run(app, "model_proxy_set_upstream", {{"upstream", "http://10.0.0.5:8080"}}).responder->value, json(nullptr));
  EXPECT_EQ(*model_proxy_upstream()->lock(), "http://10.0.0.5:8080");
  EXPECT_EQ(run(app, "model_proxy_set_upstream", json::object()).responder->error,
            "invalid args `upstream` for command `model_proxy_set_upstream`: command model_proxy_set_upstream missing "
            "required key upstream");
}
