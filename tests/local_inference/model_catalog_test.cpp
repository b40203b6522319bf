// Reading a model server's catalog: entries, statuses, context windows and every failure text.
#include <gtest/gtest.h>

#include "fake_model_server.h"
#include "local_inference/model_catalog.h"
#include "local_inference/server_address.h"
#include "support/http_test.h"

namespace halvex::local_inference {
namespace {

using json = nlohmann::json;
using halvex::testing::FakeModelServer;
using namespace std::chrono_literals;

TEST(CatalogFromJson, ReadsEntriesStatusesAndContexts) {
  auto catalog = catalog_from_json(json::parse(R"({"data":[
    {"id":"a","meta":{"n_ctx":8192},"status":{"value":"loaded"}},
    {"id":"b","status":{"failed":true,"value":"loaded"}},
    {"id":"c","status":{"value":""},"meta":{"n_ctx":8192.0}},
    {"id":42,"meta":{"n_ctx":1}},
    {"id":" D ","meta":{"n_ctx":-1}},
    "e",
    {"id":"f","status":{"failed":false,"value":7},"meta":{"n_ctx":"4096"}}]})"));
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog->ids, (std::vector<std::string>{"a", "b", "c", " D ", "f"}));
  std::vector<std::string> statuses;
  std::vector<std::optional<uint64_t>> contexts;
  for (const auto& e : catalog->entries) statuses.push_back(e.status), contexts.push_back(e.context);
  EXPECT_EQ(statuses, (std::vector<std::string>{"loaded", "failed", "", "available", "available"}));
  EXPECT_EQ(contexts,
            (std::vector<std::optional<uint64_t>>{8192, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(catalog->context, std::nullopt);
}

TEST(CatalogFromJson, TheOnlyModelsContextIsTheCatalogs) {
  auto one = catalog_from_json(json::parse(R"({"data":[{"id":"q","meta":{"n_ctx":32768}},{"id":5}]})"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->context, 32768u);
}

TEST(CatalogFromJson, RefusesDocumentsWithoutAModelList) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"models":[]})", "The server did not return a model list."},
      {R"({"data":{"id":"a"}})", "The server did not return a model list."},
      {R"([{"id":"a"}])", "The server did not return a model list."},
      {R"({"data":[]})", "The server is online but has no models installed."},
      {R"({"data":[{"id":7},{"name":"x"}]})", "The server is online but has no models installed."},
  };
  for (const auto& [text, error] : cases) {
    auto catalog = catalog_from_json(json::parse(text));
    EXPECT_EQ(catalog ? std::string("read") : catalog.error(), error) << text;
  }
}

class FetchCatalog : public ::testing::Test {
 protected:
  FakeModelServer server;
};

TEST_F(FetchCatalog, ReadsTheListWithTheTokenOnlyWhenGiven) {
  for (std::string token : {"", "tok"}) {
    auto catalog = fetch_model_catalog(server.url() + "/v1/", token);
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_EQ(catalog->ids, std::vector<std::string>{"qwen3.8-27b"});
    EXPECT_EQ(catalog->context, 32768u);
    json logged = server.requests().back();
    EXPECT_EQ(logged["target"], "/v1/models");
    if (token.empty())
      EXPECT_FALSE(logged["headers"].contains("authorization"));
    else
      EXPECT_EQ(logged["headers"]["authorization"], "Bearer tok");
  }
}

TEST_F(FetchCatalog, EachFailureHasItsText) {
  struct Case {
    const char* what;
    json body;
    int status;
    std::string expected_prefix;
  };
  const Case cases[] = {
      {"401", json(R"({"error":"no"})"), 401, "Could not read the model catalog: HTTP status 401 Unauthorized"},
      {"not JSON", json("<html>"), 200, "Invalid model catalog: Failed to read JSON: "},
      {"two values", json(R"({"data":[]} {})"), 200, "Invalid model catalog: Failed to read JSON: "},
      {"too deep", json(std::string(200, '[') + std::string(200, ']')), 200,
       "Invalid model catalog: Failed to read JSON: recursion limit exceeded"},
      {"no list", json(R"({"object":"list"})"), 200, "The server did not return a model list."},
  };
  for (const auto& c : cases) {
    server.set_models(c.body, c.status);
    auto catalog = fetch_model_catalog(server.url(), "");
    ASSERT_FALSE(catalog) << c.what;
    EXPECT_TRUE(catalog.error().starts_with(c.expected_prefix)) << c.what << ": " << catalog.error();
  }
}

TEST_F(FetchCatalog, ATokenNeverShowsInAFailure) {
  server.require_token("right");
  auto catalog = fetch_model_catalog(server.url(), "wrong-secret");
  ASSERT_FALSE(catalog);
  EXPECT_TRUE(catalog.error().starts_with("Could not read the model catalog: HTTP status 401")) << catalog.error();
  EXPECT_EQ(catalog.error().find("wrong-secret"), std::string::npos);
}

TEST_F(FetchCatalog, UnreachableRefusedAndSlowServers) {
  auto refused = fetch_model_catalog("127.0.0.1:" + std::to_string(halvex::testing::free_port()), "");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Could not read the model catalog: ")) << refused.error();

  EXPECT_EQ(fetch_model_catalog("ftp://" + server.url().substr(7), "").error(), kAddressNotServer);

  const CatalogTimeouts quick{5000ms, 300ms};
  server.set_models_reply({{"headDelayMs", 3000}, {"body", "{}"}});
  auto late = fetch_model_catalog(server.url(), "", quick);
  EXPECT_EQ(late ? "read" : late.error(),
            "Could not read the model catalog: operation timed out waiting for the reply");
  // A body that stalls half way is a failed read of the catalog, not a JSON error.
  server.set_models_reply(
      {{"contentType", "application/json"}, {"frames", {"{\"data\":[", json{{"delayMs", 3000}}, "]}"}}});
  auto stalled = fetch_model_catalog(server.url(), "", quick);
  EXPECT_EQ(stalled ? "read" : stalled.error(), "Invalid model catalog: operation timed out reading the reply");
}

TEST_F(FetchCatalog, FollowsRedirectsOnlyWithinTheScheme) {
  FakeModelServer target;
  server.set_models_reply({{"status", 307}, {"headers", {{"Location", target.url() + "/v1/models"}}}, {"body", ""}});
  auto followed = fetch_model_catalog(server.url(), "");
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->ids, std::vector<std::string>{"qwen3.8-27b"});

  server.set_models_reply({{"status", 302}, {"headers", {{"Location", "file:///etc/passwd"}}}, {"body", ""}});
  auto refused = fetch_model_catalog(server.url(), "");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Could not read the model catalog: ")) << refused.error();
}

}  // namespace
}  // namespace halvex::local_inference
