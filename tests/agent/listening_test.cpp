// Listening on the fake audio layer: the sample conversion, the start's answers, the held
// recording from microphone to utterance, and the reconnect after device loss.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent/listening/listening.h"
#include "support/event_recorder.h"
#include "support/fake_audio.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using namespace std::chrono_literals;

namespace {

// Tests change these fields to steer the next start. The host's callbacks capture this fixture and
// read model and engine_error when they are called, not when the host is built, so the fixture
// must outlive its hosts.
struct Listening {
  EventRecorder events;
  std::shared_ptr<FakeAudioLayer> audio = std::make_shared<FakeAudioLayer>();
  std::shared_ptr<MicSettings> mic = std::make_shared<MicSettings>();
  std::shared_ptr<UtteranceChannel> utterances = std::make_shared<UtteranceChannel>();
  std::shared_ptr<Capture> capture = std::make_shared<Capture>(nullptr, mic, utterances);
  std::optional<std::filesystem::path> model = std::filesystem::path("/models/ggml-base.en.bin");
  // Records the path of every engine request, including those that engine_error then makes fail.
  std::vector<std::filesystem::path> engine_starts;
  std::optional<std::string> engine_error;

  // Runs before the members are destroyed, so the capture is stopped while its fake device and the
  // recorder are still there.
  ~Listening() { stop_capture(*capture); }

  ListeningHost host() {
    return {.emit = events.emitter(),
            .capture = capture,
            .audio = audio,
            .speech_model = [this] { return model; },
            .ensure_engine = [this](const std::filesystem::path& path) -> Result<void> {
              engine_starts.push_back(path);
              if (engine_error) return fail(*engine_error);
              return {};
            }};
  }
  size_t count(const std::string& name, const nlohmann::ordered_json& payload) const {
    size_t n = 0;
    // Each comparison adds 0 or 1. An exact count can show that an event was not repeated, whereas
    // wait_for only shows that it came at least once.
    for (const auto& e : events.events()) n += e.name == name && e.payload == payload;
    return n;
  }
  bool wait_for(const std::string& name, const nlohmann::ordered_json& payload, std::chrono::milliseconds t = 10s) {
    return events.wait_until(
        [&](const auto& all) {
          // Events recorded before the call count too, so a test may wait for something that has
          // already happened.
          for (const auto& e : all)
            if (e.name == name && e.payload == payload) return true;
          return false;
        },
        t);
  }
};

// Payloads are compared whole, so the null detail has to be present, and in this order, because
// ordered_json keeps the order of its keys.
nlohmann::ordered_json state(const char* name) { return {{"state", name}, {"detail", nullptr}}; }

}  // namespace

TEST(Listening, DeviceSamplesBecomeMonoFloats) {
  // Five samples on two channels leave half a frame at the end. It is still divided by two, as if
  // the missing side were silent: 8192 / 2 / 32768 = 0.125. The first frame gives (1000 + 3000) /
  // 2 = 2000 before scaling.
  std::vector<int16_t> stereo = {1000, 3000, -2000, -4000, 8192};
  EXPECT_EQ(mono_chunk(stereo.data(), 5, 2, SampleFormat::I16),
            (std::vector<float>{2000.0f / 32768, -3000.0f / 32768, 8192.0f / 2 / 32768}));
  // Unsigned samples are centred on 32768, so 0 maps to -1 and 65535 to just under 1.
  std::vector<uint16_t> unsigned_mono = {32768, 0, 65535};
  EXPECT_EQ(mono_chunk(unsigned_mono.data(), 3, 1, SampleFormat::U16),
            (std::vector<float>{0.0f, -1.0f, 32767.0f / 32768}));
  // With two channels, (0.5 + 0.25) / 2 = 0.375 and (-1 + 1) / 2 = 0. With one channel the floats
  // pass through unchanged.
  std::vector<float> floats = {0.5f, 0.25f, -1.0f, 1.0f};
  EXPECT_EQ(mono_chunk(floats.data(), 4, 2, SampleFormat::F32), (std::vector<float>{0.375f, 0.0f}));
  EXPECT_EQ(mono_chunk(floats.data(), 4, 1, SampleFormat::F32), floats);
}

TEST(Listening, StartsThatCannotOpenTheMicrophoneAnswerWithTheirSentence) {
  // Each setup breaks one step of the start and leaves the others working, so the answer can only
  // come from that step.
  struct Case {
    std::function<void(Listening&)> setup;
    std::string error;
  } cases[] = {
      {[](Listening& l) { l.audio->input_device.reset(); }, "No microphone / input device found."},
      {[](Listening& l) { l.audio->config_error = "Host is down"; }, "Couldn't read input config: Host is down"},
      {[](Listening& l) { l.audio->input_config.format = SampleFormat::I32; }, "Unsupported sample format: i32"},
      {[](Listening& l) { l.audio->build_error = "Device or resource busy"; },
       "Couldn't open microphone: Device or resource busy"},
      {[](Listening& l) { l.engine_error = "Engine failed"; }, "Engine failed"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps one failure from affecting the next.
    Listening l;
    c.setup(l);
    auto started = agent_start_listening_task(l.host());
    ASSERT_FALSE(started) << c.error;
    EXPECT_EQ(started.error(), c.error);
    // A refused start must leave nothing half open: no running capture, no active flag and no
    // stream, even when it is the engine that fails.
    EXPECT_FALSE(l.capture->running);
    EXPECT_FALSE(l.mic->active.load());
    EXPECT_EQ(l.audio->streams_open(), 0u);
    EXPECT_TRUE(l.events.events().empty()) << c.error;  // start errors are the answer, not an event
  }
}

TEST(Listening, BeforeTheSpeechModelIsDownloadedNeitherEngineNorMicrophoneStart) {
  Listening l;
  // The missing model is found before anything is started, so neither the engine list nor the
  // count of built streams moves.
  l.model.reset();
  auto started = agent_start_listening_task(l.host());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "The speech model is still downloading — try again in a moment.");
  EXPECT_TRUE(l.engine_starts.empty());
  EXPECT_EQ(l.audio->streams_built(), 0u);
}

TEST(Listening, AHeldRecordingGoesFromTheMicrophoneToTheTranscriberAsOneUtterance) {
  Listening l;
  l.audio->input_config = {2, 48000, SampleFormat::I16};
  ASSERT_TRUE(agent_start_listening_task(l.host()));
  EXPECT_EQ(l.engine_starts, std::vector<std::filesystem::path>{*l.model});
  EXPECT_TRUE(l.mic->active.load());
  EXPECT_TRUE(l.mic->recording.load());
  EXPECT_EQ(l.mic->sample_rate.load(), 48000);
  EXPECT_EQ(l.count("agent://state", state("listening")), 1u);

  // A second start while it runs: no new stream, the recording flag up, "listening" again.
  l.mic->recording.store(false);
  // Starting again is harmless: it reuses the open stream and only raises the recording flag and
  // repeats the state event.
  ASSERT_TRUE(agent_start_listening_task(l.host()));
  EXPECT_EQ(l.audio->streams_built(), 1u);
  EXPECT_TRUE(l.mic->recording.load());
  EXPECT_EQ(l.count("agent://state", state("listening")), 2u);

  // Each chunk holds 960 frames of two channels, 20 ms at 48000 Hz, and 16384 / 32768 gives
  // samples of 0.5.
  for (int i = 0; i < 30; ++i) l.audio->queue_input(std::vector<int16_t>(960 * 2, 16384));  // 0.6 s
  // Polls for at most 5 s until the fake device has handed over its queue. The assertion after it
  // tells a timeout from success.
  for (int i = 0; i < 100 && !l.audio->input_taken(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(l.audio->input_taken());
  std::this_thread::sleep_for(500ms);  // the segmenter takes each chunk as it comes
  l.mic->recording.store(false);       // as agent_stop_listening does
  // This quiet chunk arrives after the flag went down and must not join the utterance: 30 chunks
  // of 960 frames make exactly the 28800 mono samples expected below.
  l.audio->queue_input(std::vector<int16_t>(960 * 2, 0));
  ASSERT_TRUE(l.wait_for("agent://state", state("thinking")));
  Utterance utterance;
  ASSERT_EQ(l.utterances->receive_for(1s, utterance), UtteranceChannel::Wait::Item);
  EXPECT_EQ(utterance.sample_rate, 48000);
  EXPECT_EQ(utterance.samples.size(), 28800u);
  EXPECT_EQ(utterance.samples.front(), 0.5f);
  // A steady 0.5 already reports the full level of 1, so the level is not the plain amplitude.
  EXPECT_TRUE(l.wait_for("agent://level", 1.0f));

  stop_capture(*l.capture);
  EXPECT_FALSE(l.capture->running);
  EXPECT_FALSE(l.mic->active.load() || l.mic->recording.load());
  EXPECT_EQ(l.audio->streams_open(), 0u);
}

TEST(Listening, ALostMicrophoneIsReopenedAndReported) {
  Listening l;
  ASSERT_TRUE(agent_start_listening_task(l.host()));
  ::testing::internal::CaptureStderr();
  // The device must be gone before the stream fails, otherwise the first reopen could succeed and
  // no retry would be tested.
  l.audio->input_device.reset();  // unplugged: reopening fails until it is back
  l.audio->unplug();
  ASSERT_TRUE(l.wait_for("agent://level", 0.0f));
  std::this_thread::sleep_for(1500ms);  // at least one retry a second
  EXPECT_EQ(l.count("agent://log", "Microphone reconnected: fake mic."), 0u);
  // Nothing but the device comes back; the capture's own retry has to find it without a new start.
  l.audio->input_device = AudioDevice{"fake mic"};
  ASSERT_TRUE(l.wait_for("agent://log", "Microphone reconnected: fake mic."));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Halvex Agent audio stream error: device unplugged\n"), std::string::npos) << err;
  // Only the first stream and the successful reopen were built, so failed attempts add none, and
  // one open stream means the lost one was released.
  EXPECT_EQ(l.audio->streams_built(), 2u);
  EXPECT_EQ(l.audio->streams_open(), 1u);
  EXPECT_TRUE(l.mic->active.load());
  // Level 0 when the stream failed and once more at the first failed reopen, not at every retry.
  EXPECT_EQ(l.count("agent://level", 0.0f), 2u);
}

TEST(Listening, StoppingWithNoCaptureOnlyLowersTheFlags) {
  Listening l;
  // The flags are raised by hand with no capture behind them, so the stop has nothing to shut down
  // but must still clear both, without sending an event.
  l.mic->active.store(true);
  l.mic->recording.store(true);
  stop_capture(*l.capture);
  EXPECT_FALSE(l.mic->active.load() || l.mic->recording.load());
  EXPECT_TRUE(l.events.events().empty());
}
