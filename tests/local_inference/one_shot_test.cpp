// One answer to one prompt, and the model list answer.
#include <gtest/gtest.h>

#include <ranges>
#include <thread>

#include "fake_model_server.h"
#include "local_inference/one_shot.h"

namespace halvex::local_inference {
namespace {

using json = nlohmann::json;
using halvex::testing::FakeModelServer;
using halvex::testing::text_reply;

const json kTwoModels = json::parse(R"({"data":[{"id":"a","meta":{"n_ctx":8192}},{"id":"b"}]})");

class CompleteOnce : public ::testing::Test {
 protected:
  CompletionRequest request(std::string model = "") {
    return {.endpoint = server.url() + "/v1/", .model = std::move(model), .system = "", .prompt = "Write it."};
  }
  std::string answer(const CompletionRequest& r) {
    auto a = complete_once(r, queue);
    return a ? *a : a.error();
  }
  json last_chat_body() {
    for (auto& r : server.requests() | std::views::reverse)
      if (r["target"] == "/v1/chat/completions") return r["body"];
    return nullptr;
  }
  FakeModelServer server;
  ModelQueue queue{std::chrono::milliseconds(5)};
};

TEST_F(CompleteOnce, SendsTheSystemAndUserMessagesAndAnswersTrimmed) {
  server.push_reply(text_reply("  Hello.\n"));
  CompletionRequest r = request();
  r.system = "";
  r.token = "tok";
  EXPECT_EQ(answer(r), "Hello.");
  EXPECT_EQ(last_chat_body(), json::parse(R"({"model":"qwen3.8-27b","messages":[{"role":"system","content":""},
    {"role":"user","content":"Write it."}],"max_tokens":2048,"stream":true})"));
  for (const auto& logged : server.requests()) EXPECT_EQ(logged["headers"]["authorization"], "Bearer tok");
}

TEST_F(CompleteOnce, AServerThatIgnoresTheOutputLimitIsCutThere) {
  server.push_reply(
      json{{"frames", {"data: " + halvex::testing::content_chunk("word ").dump() + "\n\n"}}, {"end", "repeat"}});
  CompletionRequest r = request();
  r.max_tokens = 200;
  EXPECT_EQ(answer(r), "The model reached its output limit. Increase Maximum output or reduce thinking.");
}

TEST_F(CompleteOnce, OutputLimitFromArgumentsAndOptions) {
  struct Case {
    std::optional<uint64_t> max_tokens;
    std::optional<uint64_t> option;
    std::string expected;  // the max_tokens sent, or the refusal
  };
  const Case cases[] = {{std::nullopt, std::nullopt, "2048"},
                        {50, std::nullopt, "128"},
                        {100000, std::nullopt, "16384"},
                        {100000, 4096, "4096"},
                        {std::nullopt, 50, "Maximum output must be between 128 and 16,384 tokens."}};
  for (const auto& c : cases) {
    server.push_reply(text_reply("ok"));
    CompletionRequest r = request();
    r.max_tokens = c.max_tokens;
    r.options.max_tokens = c.option;
    std::string got = answer(r);
    EXPECT_EQ(got == "ok" ? last_chat_body()["max_tokens"].dump() : got, c.expected);
  }
}

TEST_F(CompleteOnce, ResolvesTheModelAgainstTheCatalog) {
  struct Case {
    json models;
    std::string model;
    std::string expected;  // the model sent, or the refusal
  };
  const Case cases[] = {
      {nullptr, "", "qwen3.8-27b"},
      {nullptr, "  qwen3.8-27b ", "qwen3.8-27b"},
      {nullptr, "Qwen3.8-27B",
       "`Qwen3.8-27B` is not available on this AI machine. Refresh its model list in Settings."},
      {kTwoModels, "", "Choose a default model in Settings → AI Machines."},
      {kTwoModels, "b", "b"},
  };
  for (const auto& c : cases) {
    if (!c.models.is_null()) server.set_models(c.models);
    server.push_reply(text_reply("ok"));
    std::string got = answer(request(c.model));
    EXPECT_EQ(got == "ok" ? last_chat_body()["model"].get<std::string>() : got, c.expected) << c.model;
  }
}

TEST_F(CompleteOnce, EmptyAndCutRepliesAndRefusedOptions) {
  server.push_reply(text_reply(" \n "));
  EXPECT_EQ(answer(request()), "The model returned no answer. Try less thinking or a higher output limit.");
  server.push_reply(text_reply("Some text", "length"));
  EXPECT_EQ(answer(request()), "The model reached its output limit. Increase Maximum output or reduce thinking.");
  CompletionRequest r = request();
  r.options.reasoning_effort = "high";
  EXPECT_EQ(answer(r), "This model does not support that reasoning effort setting.");
  server.push_reply({{"status", 500}, {"body", "overloaded"}});
  EXPECT_EQ(answer(request()), "Model server returned 500 Internal Server Error: overloaded");
}

TEST_F(CompleteOnce, ABlankPromptOrABadAddressNeverReachesTheServer) {
  CompletionRequest r = request();
  r.prompt = " \n\t ";
  EXPECT_EQ(answer(r), "Nothing to send.");
  r = request();
  r.endpoint = "http://gpu/v2";
  EXPECT_EQ(answer(r), "Use an http:// or https:// server address, optionally ending in /v1.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CompleteOnce, CompletionsToOneMachineRunOneAfterAnother) {
  FakeModelServer other;
  server.push_reply({{"frames",
                      {"data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n\n", json{{"delayMs", 500}},
                       "data: [DONE]\n\n"}}});
  server.push_reply(text_reply("second"));
  other.push_reply(text_reply("elsewhere"));
  std::string first, second, elsewhere;
  std::thread t1([&] { first = answer(request()); });
  ASSERT_TRUE(server.wait_for_requests(2));  // the catalog read and the chat request of the first
  // Typed differently, the same machine: the second waits its turn.
  std::thread t2([&] {
    CompletionRequest r = request();
    r.endpoint = "127.0.0.1:" + std::to_string(server.port());
    second = answer(r);
  });
  std::thread t3([&] {
    CompletionRequest r = request();
    r.endpoint = other.url();
    elsewhere = answer(r);
  });
  t1.join();
  t2.join();
  t3.join();
  EXPECT_EQ(first, "first");
  EXPECT_EQ(second, "second");
  EXPECT_EQ(elsewhere, "elsewhere");
  auto log = server.requests();
  ASSERT_EQ(log.size(), 4u);
  // The second completion's first request starts only after the first reply ended.
  EXPECT_GE(log[2]["startMs"].get<int64_t>(), log[1]["endMs"].get<int64_t>());
  EXPECT_EQ(log[2]["target"], "/v1/models");
  // The other machine was not held back: it finished while the first reply was still streaming.
  auto other_log = other.requests();
  ASSERT_EQ(other_log.size(), 2u);
  EXPECT_LT(other_log[1]["endMs"].get<int64_t>(), log[1]["endMs"].get<int64_t>());
}

TEST_F(CompleteOnce, AFailedRequestStillLeavesItsPlace) {
  CompletionRequest missing = request("not-there");
  EXPECT_TRUE(answer(missing).starts_with("`not-there` is not available"));
  server.push_reply(text_reply("next"));
  EXPECT_EQ(answer(request()), "next");
}

TEST(ModelListAnswer, KeepsTheKeyOrderAndNullsForUnknownContexts) {
  auto catalog = catalog_from_json(kTwoModels);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(model_list_answer(*catalog).dump(),
            R"({"models":["a","b"],"context":null,"details":[{"id":"a","status":"available","context":8192},)"
            R"({"id":"b","status":"available","context":null}]})");
}

}  // namespace
}  // namespace halvex::local_inference
