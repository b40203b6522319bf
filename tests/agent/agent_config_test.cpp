#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent/agent_config.h"

using namespace halvex::agent;
using nlohmann::json;

TEST(AgentConfig, TheThreeRequiredKeysAloneGiveTheDefaultsForTheRest) {
  auto config = read_agent_config(json{{"enabled", true}, {"guidance", "g"}, {"model", "m"}});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(to_json(*config).dump(),
            R"({"enabled":true,"guidance":"g","model":"m","speakReplies":true,"voice":"af_heart","speed":1.0,)"
            R"("listenMode":"toggle","vadSensitivity":0.6,"sttProvider":"local","groqApiKey":""})");
}

TEST(AgentConfig, EveryKeyIsReadAndWrittenBackInItsOrder) {
  json given = {{"groqApiKey", "gsk_x"},      {"sttProvider", "groq"}, {"vadSensitivity", 0.37},
                {"listenMode", "continuous"}, {"speed", 1.25},         {"voice", "bf_emma"},
                {"speakReplies", false},      {"model", "opus"},       {"guidance", ""},
                {"enabled", false},           {"somethingNew", 3}};
  auto config = read_agent_config(given);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(to_json(*config).dump(),
            R"({"enabled":false,"guidance":"","model":"opus","speakReplies":false,"voice":"bf_emma","speed":1.25,)"
            R"("listenMode":"continuous","vadSensitivity":0.37,"sttProvider":"groq","groqApiKey":"gsk_x"})");
}

TEST(AgentConfig, FloatsAreKeptInSinglePrecision) {
  struct Case {
    json speed;
    std::string written;
  } cases[] = {{1, "1.0"}, {0.1, "0.1"}, {2.0000001, "2.0"}, {1e-3, "0.001"}, {-4, "-4.0"}};
  for (const auto& c : cases) {
    auto config = read_agent_config(json{{"enabled", true}, {"guidance", ""}, {"model", ""}, {"speed", c.speed}});
    ASSERT_TRUE(config) << c.speed;
    EXPECT_EQ(to_json(*config)["speed"].dump(), c.written) << c.speed;
  }
  AgentConfig odd;
  odd.speed = std::numeric_limits<float>::infinity();
  odd.vad_sensitivity = std::nanf("");
  EXPECT_TRUE(to_json(odd)["speed"].is_null());
  EXPECT_TRUE(to_json(odd)["vadSensitivity"].is_null());
}

TEST(AgentConfig, BadRecordsAreRefusedWithTheReadersText) {
  json base = {{"enabled", true}, {"guidance", "g"}, {"model", "m"}};
  auto without = [&](const char* key) {
    json v = base;
    v.erase(key);
    return v;
  };
  auto with = [&](const char* key, json value) {
    json v = base;
    v[key] = std::move(value);
    return v;
  };
  struct Case {
    json value;
    std::string error;
  } cases[] = {
      {without("model"), "missing field `model`"},
      {without("enabled"), "missing field `enabled`"},
      {with("speed", "fast"), "invalid type: string \"fast\", expected f32"},
      {with("enabled", 1), "invalid type: integer `1`, expected a boolean"},
      {with("voice", nullptr), "invalid type: null, expected a string"},
      {json("config"), "invalid type: string \"config\", expected struct AgentConfig"},
      {json::array({true, "g"}), "invalid length 2, expected struct AgentConfig with 10 elements"},
  };
  for (const auto& c : cases) {
    auto config = read_agent_config(c.value);
    ASSERT_FALSE(config) << c.value;
    EXPECT_EQ(config.error(), c.error) << c.value;
  }
}

TEST(AgentConfig, AnArrayOfTheValuesInKeyOrderIsARecordToo) {
  auto config = read_agent_config(json::array({true, "g", "sonnet", false, "am_adam", 0.75}));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(to_json(*config).dump(),
            R"({"enabled":true,"guidance":"g","model":"sonnet","speakReplies":false,"voice":"am_adam","speed":0.75,)"
            R"("listenMode":"toggle","vadSensitivity":0.6,"sttProvider":"local","groqApiKey":""})");
}

TEST(AgentConfig, ListenModesMapToTheCapturesModeNumbers) {
  struct Case {
    const char* mode;
    int number;
  } cases[] = {{"push_to_talk", 0}, {"toggle", 1},     {"continuous", 2}, {"Continuous", 1}, {"", 1},
               {"push-to-talk", 1}, {" continuous", 1}};
  for (const auto& c : cases) EXPECT_EQ(listen_mode_number(c.mode), c.number) << c.mode;
}
