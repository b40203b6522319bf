// The engine with the real `whisper-server` that this build makes from whisper.cpp's source:
// its start as the voice bar sees it ("agent://engine-phase"), the model files that end a start,
// and transcriptions through the running server. The engine keeps the product's patience here:
// the real program loads its model at its own pace.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "agent/http_client.h"
#include "agent/listening/engine.h"
#include "agent/listening/transcribe.h"
#include "support/event_recorder.h"
#include "support/http_test.h"
#include "support/test_support.h"
#include "support/tiny_whisper_model.h"

#ifndef HALVEX_WHISPER_SERVER
// A build tree configured with HALVEX_BUILD_WHISPER=OFF (the sanitizer build) has no engine.
#define HALVEX_WHISPER_SERVER ""
#endif

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;

namespace {

const std::filesystem::path kBuiltServer = HALVEX_WHISPER_SERVER;

struct RealEngine {
  TempDir dir;
  EventRecorder events;
  std::filesystem::path model = dir / "models" / "ggml-base.en.bin";
  std::shared_ptr<Engine> engine;

  RealEngine() {
    engine = std::make_shared<Engine>(events.emitter(), kBuiltServer.parent_path(),
                                      EngineSettings{.port = free_port(), .lock_port = free_port()});
  }
  ~RealEngine() { shutdown_engine(*engine); }

  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& e : events.events())
      if (e.name == kEnginePhaseEvent) out.push_back(e.payload.dump());
    return out;
  }
  static std::string phase(const std::string& name, std::optional<std::string> message = std::nullopt) {
    nlohmann::ordered_json p = {{"modelId", "base.en"}, {"phase", name}, {"message", nullptr}};
    if (message) p["message"] = *message;
    return p.dump();
  }
};

class RealWhisperServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kBuiltServer.empty())
      GTEST_SKIP() << "this build tree does not build whisper-server (HALVEX_BUILD_WHISPER=OFF)";
    ASSERT_TRUE(std::filesystem::is_regular_file(kBuiltServer)) << kBuiltServer << " was not built";
  }
};

// One second of a spoken-range tone at 16 kHz.
std::vector<float> tone() {
  std::vector<float> samples(16000);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / 16000.0));
  return samples;
}

TEST_F(RealWhisperServer, StartsForASpeechModelAndTranscribes) {
  RealEngine rig;
  write_tiny_whisper_model(rig.model);
  auto started = ensure_whisper_engine(*rig.engine, rig.model);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(rig.phases(), (std::vector<std::string>{RealEngine::phase("loading"), RealEngine::phase("ready")}));
  EXPECT_TRUE(whisper_engine_running(*rig.engine));

  // The voice agent's own request; the tiny model hears its one word in anything.
  const std::string wav = encode_wav(tone());
  auto text = transcribe_local(*rig.engine, wav, "en");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(clean_transcript(*text), tiny_whisper_model_word) << *text;

  // The same upload asking for JSON: the server's answer carries the transcript as text.
  auto reply =
      http_post({.url = engine_base_url(*rig.engine) + "/inference",
                 .content_type = "multipart/form-data; boundary=" + std::string(kLocalBoundary),
                 .body = multipart_body(kLocalBoundary,
                                        {{"response_format", "json"}, {"temperature", "0.0"}, {"language", "en"}}, wav),
                 .timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200) << reply->body;
  auto answer = nlohmann::json::parse(reply->body, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << reply->body;
  ASSERT_TRUE(answer.contains("text") && answer["text"].is_string()) << reply->body;
  EXPECT_EQ(clean_transcript(answer["text"].get<std::string>()), tiny_whisper_model_word) << reply->body;

  // Stopping ends the real server: nothing answers on its port any more.
  shutdown_engine(*rig.engine);
  EXPECT_FALSE(whisper_engine_running(*rig.engine));
  EXPECT_FALSE(port_open(rig.engine->settings.port));
}

TEST_F(RealWhisperServer, AMissingModelFileEndsTheStartWithItsText) {
  RealEngine rig;
  auto started = ensure_whisper_engine(*rig.engine, rig.model);
  const std::string text = "Model file not found: " + rig.model.string();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), text);
  EXPECT_EQ(rig.phases(), (std::vector<std::string>{RealEngine::phase("loading"), RealEngine::phase("error", text)}));
  EXPECT_FALSE(whisper_engine_running(*rig.engine));
  EXPECT_FALSE(port_open(rig.engine->settings.lock_port));
}

// The server itself refuses these files and exits; the start ends instead of waiting out its probes.
TEST_F(RealWhisperServer, AModelFileTheServerCannotLoadEndsTheStart) {
  std::string valid;
  {
    TempDir scratch;
    write_tiny_whisper_model(scratch / "model.bin");
    valid = read_file(scratch / "model.bin");
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"not a model", "<html>404 Not Found</html>\n"},
      {"cut off", valid.substr(0, valid.size() / 2)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    RealEngine rig;
    write_file(rig.model, bytes);
    auto started = ensure_whisper_engine(*rig.engine, rig.model);
    const std::string text = "whisper-server exited during startup.";
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), text);
    EXPECT_EQ(rig.phases(), (std::vector<std::string>{RealEngine::phase("loading"), RealEngine::phase("error", text)}));
    EXPECT_FALSE(whisper_engine_running(*rig.engine));
    EXPECT_FALSE(port_open(rig.engine->settings.lock_port));
  }
}

}  // namespace
