// The one-shot model commands through the dispatcher: argument texts and answers.
#include <gtest/gtest.h>

#include "fake_model_server.h"
#include "lib/dispatcher.h"
#include "recording_responder.h"

using namespace halvex;
using namespace halvex::testing;

namespace {

Call run(const AppContext& app, const std::string& name, json args) {
  Call call(name, std::move(args));
  EXPECT_TRUE(dispatch_command(app, call.request));
  EXPECT_TRUE(call.responder->wait());
  return call;
}

TEST(LocalInferenceCommands, ArgumentsAreReadStrictly) {
  auto app = headless_app();
  const json base = {{"endpoint", "http://127.0.0.1:9"}, {"model", ""}, {"system", ""}, {"prompt", "hi"}};
  auto with = [&](json patch) {
    json args = base;
    args.merge_patch(patch);
    return args;
  };
  const std::pair<json, std::string> cases[] = {
      {with({{"prompt", nullptr}}),
       "invalid args `prompt` for command `local_complete`: command local_complete missing required key prompt"},
      {with({{"maxTokens", 2048.0}}),
       "invalid args `maxTokens` for command `local_complete`: invalid type: floating point `2048.0`, expected u64"},
      {with({{"modelOptions", {{"temp", 1}}}}),
       "invalid args `modelOptions` for command `local_complete`: unknown field `temp`, expected one of "
       "`temperature`, `maxTokens`, `reasoningEffort`, `thinking`"},
      {with({{"prompt", "   "}}), "Nothing to send."},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(run(app, "local_complete", args).responder->error, error);
  EXPECT_EQ(run(app, "local_models", json::object()).responder->error,
            "invalid args `endpoint` for command `local_models`: command local_models missing required key endpoint");
}

TEST(LocalInferenceCommands, AnswerFromTheServer) {
  auto app = headless_app();
  FakeModelServer server;
  server.push_reply(text_reply(" Fine. "));
  auto complete = run(app, "local_complete",
                      {{"endpoint", server.url()},
                       {"model", ""},
                       {"system", "Be brief."},
                       {"prompt", "How?"},
                       {"modelOptions", {{"thinking", false}, {"temperature", 0.3}}}});
  EXPECT_EQ(complete.responder->value, ordered_json("Fine."));
  EXPECT_EQ(server.requests().back()["body"]["chat_template_kwargs"], json({{"enable_thinking", false}}));

  auto models = run(app, "local_models", {{"endpoint", server.url() + "/v1"}, {"token", nullptr}});
  // The answer keeps its keys in the order the front end reads them.
  ASSERT_TRUE(models.responder->value);
  EXPECT_EQ(
      models.responder->value->dump(),
      R"({"models":["qwen3.8-27b"],"context":32768,"details":[{"id":"qwen3.8-27b","status":"loaded","context":32768}]})");
}

}  // namespace
