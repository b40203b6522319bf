// Speaking one piece: the neural voice first (played on the fake audio layer), the OS voice
// stand-in when it is absent or fails, and the voice preview.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "agent/speech/speech_output.h"
#include "support/event_recorder.h"
#include "support/fake_audio.h"
#include "support/temp_dir.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kFakeSpeech = HALVEX_FIXTURES_DIR "/fakespeech";

// Makes a new flag for every call, so a cancel raised in one speak_text call can't carry over into
// the next.
CancelFlag flag(bool value = false) { return std::make_shared<std::atomic<bool>>(value); }

// A scripted voice: tests set present, error and samples up front, then read back what was asked
// of it. The call list is guarded by a mutex because the preview speaks on its own thread while
// the test polls taken().
class FakeNeuralVoice : public NeuralVoice {
 public:
  bool present = true;
  std::optional<std::string> error;
  // At the 24000 Hz that synthesize() reports, 240 samples are 10 ms of sound.
  std::vector<float> samples = std::vector<float>(240, 0.5f);

  bool available() const override { return present; }
  Result<SynthesizedSpeech> synthesize(const std::string& text, const std::string& voice, float speed) override {
    std::lock_guard g(mutex);
    calls.push_back({text, voice, speed});
    // The call is recorded before the error is returned, so a failed synthesis still shows up in
    // taken().
    if (error) return fail(*error);
    return SynthesizedSpeech{samples, 24000};
  }
  struct Call {
    std::string text, voice;
    float speed;
  };
  std::vector<Call> taken() {
    std::lock_guard g(mutex);
    return calls;
  }

 private:
  std::mutex mutex;
  std::vector<Call> calls;
};

// Everything one test needs to speak a piece without real sound. The engine's folder doesn't
// exist, so an OS voice run has to find its program through the kFakeSpeech search path that
// output() hands over.
struct Speech {
  TempDir log;
  EventRecorder events;
  std::shared_ptr<FakeAudioLayer> audio = std::make_shared<FakeAudioLayer>();
  std::shared_ptr<FakeNeuralVoice> neural = std::make_shared<FakeNeuralVoice>();
  std::shared_ptr<VoiceEngine> engine = std::make_shared<VoiceEngine>(nullptr, "/nonexistent");

  Speech() {
    ::setenv("FAKE_SPEECH_LOG", log.str().c_str(), 1);
    engine->set_neural_voice(neural);
  }
  ~Speech() { ::unsetenv("FAKE_SPEECH_LOG"); }

  SpeechOutput output() { return {events.emitter(), engine, audio, kFakeSpeech}; }

  // Each OS voice run is read from one .json file in the log folder. Directory order is
  // unspecified, so with more than one run the tests compare the count and not the positions.
  std::vector<json> os_runs() {
    std::vector<json> runs;
    for (const auto& entry : std::filesystem::directory_iterator(log.path()))
      if (entry.path().extension() == ".json") runs.push_back(json::parse(std::ifstream(entry.path())));
    return runs;
  }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& e : events.events())
      if (e.name == "agent://state") out.push_back(e.payload["state"].get<std::string>());
    return out;
  }
};

}  // namespace

TEST(SpeechOutput, TheNeuralVoiceSpeaksWhenItsFilesArePresent) {
  Speech speech;
  // The text is trimmed before synthesis and the speed is held to an upper bound: 3.0 arrives at
  // the voice as 2.0.
  ASSERT_TRUE(speak_text(speech.output(), "  Hello there.  ", "af_bella", 3.0f, flag()));
  auto calls = speech.neural->taken();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Hello there.");
  EXPECT_EQ(calls[0].voice, "af_bella");
  EXPECT_EQ(calls[0].speed, 2.0f);
  EXPECT_EQ(speech.audio->streams_built(), 1u);
  EXPECT_TRUE(speech.os_runs().empty());
}

TEST(SpeechOutput, AFailedSynthesisIsReportedAndTheOsVoiceSpeaksTheSamePiece) {
  Speech speech;
  speech.neural->error = "voice 'xx_none' isn't in the pack";
  ::testing::internal::CaptureStderr();
  // A speed of 0.1 gives 88 words per minute. Normal speed is 175, and half of that is 87.5,
  // rounded to 88, so the low end is held at 0.5 as the high end is at 2.0.
  ASSERT_TRUE(speak_text(speech.output(), "Hello there.", "xx_none", 0.1f, flag()));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[agent] neural TTS failed, using OS voice: voice 'xx_none' isn't in the pack\n"),
            std::string::npos)
      << err;
  auto runs = speech.os_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["argv"], json({"-s", "88"}));
  EXPECT_EQ(runs[0]["stdin"], "Hello there.");
  EXPECT_EQ(speech.audio->streams_built(), 0u);
}

TEST(SpeechOutput, WithoutTheNeuralFilesOrSpeechEngineTheOsVoiceSpeaksSilentlyAboutIt) {
  Speech speech;
  speech.neural->present = false;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(speak_text(speech.output(), "One", "af_heart", 1.0f, flag()));
  // Works on a copy of the output, so removing the engine here doesn't touch the rig. A missing
  // engine is treated like missing voice files: the OS voice speaks and nothing is written to
  // stderr.
  SpeechOutput no_engine = speech.output();
  no_engine.engine = nullptr;
  ASSERT_TRUE(speak_text(no_engine, "Two", "af_heart", 1.0f, flag()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(speech.os_runs().size(), 2u);
  EXPECT_TRUE(speech.neural->taken().empty());
}

TEST(SpeechOutput, BlankTextsAndEmptySynthesesSpeakNothingAndSucceed) {
  Speech speech;
  ASSERT_TRUE(speak_text(speech.output(), " \n\t ", "af_heart", 1.0f, flag()));
  EXPECT_TRUE(speech.neural->taken().empty());
  // An empty synthesis is a success with nothing to play. It opens no stream, and because it isn't
  // an error the OS voice doesn't step in either.
  speech.neural->samples.clear();
  ASSERT_TRUE(speak_text(speech.output(), "Hi", "af_heart", 1.0f, flag()));
  EXPECT_EQ(speech.audio->streams_built(), 0u);
  EXPECT_TRUE(speech.os_runs().empty());
}

TEST(SpeechOutput, PlaybackErrorsOfTheNeuralVoiceAreReturnedWithoutFallingBack) {
  Speech speech;
  // Synthesis succeeds here and the failure comes from the output device's format. That error goes
  // back to the caller, unlike a synthesis error, which hands the piece to the OS voice.
  speech.audio->output_config.format = SampleFormat::I32;
  auto spoken = speak_text(speech.output(), "Hi", "af_heart", 1.0f, flag());
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "unsupported output sample format: i32");
  EXPECT_TRUE(speech.os_runs().empty());
}

TEST(SpeechOutput, ThePreviewStopsWhatSpeaksThenSpeaksTheSampleSentence) {
  Speech speech;
  auto agent = std::make_shared<Agent>();
  ASSERT_TRUE(preview_voice(speech.output(), agent, "bf_emma", std::nullopt));
  // preview_voice returns before the speaking is over, so the test waits for the closing idle
  // event before it reads states and calls.
  ASSERT_TRUE(speech.events.wait_until([](const auto& events) {
    return !events.empty() && events.back().name == "agent://state" && events.back().payload["state"] == "idle";
  }));
  EXPECT_EQ(speech.states(), (std::vector<std::string>{"speaking", "idle"}));
  auto calls = speech.neural->taken();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Hi, I'm Halvex — this is my voice. How do I sound?");
  EXPECT_EQ(calls[0].voice, "bf_emma");
  EXPECT_EQ(calls[0].speed, 1.0f);
  EXPECT_FALSE(agent->cancel->load());  // the preview's own thread cleared it again

  Speech fast;
  // The same agent is used again, which works because the first preview left its cancel flag
  // cleared. The requested 7.5 is cut to 2.0, as in speak_text.
  ASSERT_TRUE(preview_voice(fast.output(), agent, "af_heart", 7.5));
  ASSERT_TRUE(fast.events.wait_until([](const auto& events) { return events.size() >= 2; }));
  ASSERT_TRUE(fast.events.wait_until([&](const auto&) { return !fast.neural->taken().empty(); }, 5s));
  EXPECT_EQ(fast.neural->taken()[0].speed, 2.0f);
}

TEST(SpeechOutput, ThePreviewNeedsTheNeuralVoicesAndThenLeavesTheCancelFlagAlone) {
  Speech speech;
  speech.neural->present = false;
  auto agent = std::make_shared<Agent>();
  auto previewed = preview_voice(speech.output(), agent, "af_heart", 1.0);
  ASSERT_FALSE(previewed);
  EXPECT_EQ(previewed.error(), "Download the neural voices first.");
  // The refusal comes before anything is stopped or announced: the flag stays down here, and the
  // event list is still empty after both refusals.
  EXPECT_FALSE(agent->cancel->load());

  SpeechOutput no_engine = speech.output();
  no_engine.engine = nullptr;
  previewed = preview_voice(no_engine, agent, "af_heart", 1.0);
  ASSERT_FALSE(previewed);
  EXPECT_EQ(previewed.error(), "voice engine unavailable");
  EXPECT_TRUE(speech.events.events().empty());
}

TEST(SpeechOutput, TheOsVoiceTakesTheEspeakShippedInTheApplicationsFolder) {
  Speech speech;
  speech.neural->present = false;
  TempDir shipped;
  std::filesystem::copy_file(kFakeSpeech + "/espeak-ng", shipped / "espeak-ng");
  // The engine is replaced before output() is called, since output() passes on the engine held at
  // that moment. The new one was given no neural voice.
  speech.engine = std::make_shared<VoiceEngine>(nullptr, shipped.str());
  SpeechOutput output = speech.output();
  output.search_path = std::string();  // nothing on the search path
  ASSERT_TRUE(speak_text(output, "Hello there.", "af_heart", 1.0f, flag()));
  auto runs = speech.os_runs();
  ASSERT_EQ(runs.size(), 1u);
  // The shipped program is also pointed at its own folder with --path, an argument the run found
  // on the search path didn't get.
  EXPECT_EQ(runs[0]["argv"], json({"--path=" + shipped.str(), "-s", "175"}));
  EXPECT_EQ(runs[0]["stdin"], "Hello there.");
}
