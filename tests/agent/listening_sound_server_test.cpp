// Listening through the real ALSA layer: ALSA's file plugin for the exact samples, and a private
// PulseAudio server for real speech (made with espeak-ng, played into the virtual microphone)
// and for a sound server that dies and comes back while the microphone is open.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "agent/listening/listening.h"
#include "support/event_recorder.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using namespace std::chrono_literals;

namespace {

// The destructor body runs before any member is destroyed, so the capture is stopped while the
// recorder, the settings and the channel it works with still exist.
struct Listening {
  EventRecorder events;
  std::shared_ptr<MicSettings> mic = std::make_shared<MicSettings>();
  std::shared_ptr<UtteranceChannel> utterances = std::make_shared<UtteranceChannel>();
  std::shared_ptr<Capture> capture = std::make_shared<Capture>(nullptr, mic, utterances);
  ~Listening() { stop_capture(*capture); }
  // Each call builds a new host around the same capture, so a repeated start would act on the one
  // already running. The engine stub reports success without touching the model path.
  ListeningHost host() {
    return {.emit = events.emitter(),
            .capture = capture,
            .audio = alsa_audio_layer(),
            .speech_model = [] { return std::optional<std::filesystem::path>("/models/ggml-base.en.bin"); },
            .ensure_engine = [](const std::filesystem::path&) -> Result<void> { return {}; }};
  }
  bool wait_for(const std::string& name, const nlohmann::ordered_json& payload, std::chrono::milliseconds t) {
    return events.wait_until(
        [&](const auto& all) {
          // The search covers the whole list it is handed, so an event recorded before the wait
          // began also satisfies it.
          for (const auto& e : all)
            if (e.name == name && e.payload == payload) return true;
          return false;
        },
        t);
  }
};

}  // namespace

TEST(ListeningOnASoundServer, WithoutAnyDeviceTheStartSaysSo) {
  // An empty home holds no .asoundrc, and the socket named below does not exist, so neither route
  // leads to an input device.
  TempDir home;
  ::setenv("HOME", home.str().c_str(), 1);
  ::setenv("PULSE_SERVER", "unix:/nonexistent/halvex-test", 1);
  // ALSA keeps its parsed configuration for the whole process. Without dropping it, settings read
  // under an earlier test's HOME could still be in force.
  snd_config_update_free_global();
  Listening l;
  auto started = agent_start_listening_task(l.host());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No microphone / input device found.");
}

TEST(ListeningOnASoundServer, TheFilePluginsSamplesArriveDownMixedAndExact) {
  TempDir home;
  // Stereo float frames, left 0.5 and right 0.25: every mono sample is 0.375.
  std::vector<float> frames;
  // One second of sound at 48000 Hz: 48000 frames of two floats, 96000 values or 384000 bytes.
  for (int i = 0; i < 48000; ++i) frames.insert(frames.end(), {0.5f, 0.25f});
  std::string raw(frames.size() * sizeof(float), '\0');
  std::memcpy(raw.data(), frames.data(), raw.size());
  write_file(home / "in.raw", raw);
  // Capture goes to the file plugin, which replaces what its null slave delivers with the bytes of
  // in.raw. Raw data has no header, so the values survive only if the device is opened as stereo
  // float.
  write_file(home / ".asoundrc",
             "pcm.!default {type asym; playback.pcm \"null\"; capture.pcm \"filemic\"}\n"
             "pcm.filemic {type file; slave.pcm \"null\"; file \"/dev/null\"; infile \"" +
                 (home / "in.raw").string() + "\"; format \"raw\"}\n");
  ::setenv("HOME", home.str().c_str(), 1);
  ::setenv("PULSE_SERVER", "unix:/nonexistent/halvex-test", 1);
  snd_config_update_free_global();

  Listening l;
  ASSERT_TRUE(agent_start_listening_task(l.host()));
  EXPECT_EQ(l.mic->sample_rate.load(), 48000);
  // The file plugin has no clock: its samples arrive at once.
  std::this_thread::sleep_for(100ms);
  // Lowering the flag ends the held recording, and that is what releases the utterance awaited
  // below.
  l.mic->recording.store(false);
  Utterance utterance;
  ASSERT_EQ(l.utterances->receive_for(10s, utterance), UtteranceChannel::Wait::Item);
  EXPECT_EQ(utterance.sample_rate, 48000);
  ASSERT_GE(utterance.samples.size(), 48000u);
  // (0.5 + 0.25) / 2 is exactly 0.375 in binary floating point, so the comparison needs no
  // tolerance. The assertion stops at the first wrong sample instead of reporting thousands.
  for (size_t i = 0; i < 48000; ++i) ASSERT_EQ(utterance.samples[i], 0.375f) << i;
}

TEST(ListeningOnASoundServer, SpeechPlayedIntoTheMicrophoneBecomesOneUtterance) {
  // Declared before the fixture, so it is destroyed after it and the capture stops while the
  // server object still exists.
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok());
  snd_config_update_free_global();
  auto wav = pulse.dir() / "speech.wav";
  ASSERT_TRUE(pulse.run_client({"espeak-ng", "-w", wav.string(), "Open the project and run the tests please."}));

  Listening l;
  {
    // The mode is set under the mutex, unlike the atomic flags, and before the start, so the
    // capture never runs in another mode here.
    std::lock_guard g(l.mic->mutex);
    l.mic->listen_mode = kContinuousMode;
  }
  ASSERT_TRUE(agent_start_listening_task(l.host()));
  // Gives the stream time to run before playback, or the first words could be lost.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(pulse.run_client({"paplay", "--device=vmic", wav.string()}));
  Utterance utterance;
  ASSERT_EQ(l.utterances->receive_for(10s, utterance), UtteranceChannel::Wait::Item);
  // The samples are mono, so their number divided by the rate is the duration: about 2.5 + 0.7 =
  // 3.2 s, well inside the bounds.
  double seconds = static_cast<double>(utterance.samples.size()) / utterance.sample_rate;
  // The speech (about 2.5 s) and the 700 ms of quiet that ended it.
  EXPECT_GT(seconds, 2.0);
  EXPECT_LT(seconds, 5.0);
  // The wait is longer than the 700 ms of quiet that ends an utterance, so a split-off remainder
  // would have time to show up.
  EXPECT_EQ(l.utterances->receive_for(1500ms, utterance), UtteranceChannel::Wait::TimedOut);
}

TEST(ListeningOnASoundServer, ASoundServerThatDiesAndReturnsIsReconnected) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok());
  snd_config_update_free_global();
  Listening l;
  ASSERT_TRUE(agent_start_listening_task(l.host()));
  std::this_thread::sleep_for(300ms);
  ::testing::internal::CaptureStderr();
  // Stderr is already being captured here, so the stream error that follows the kill cannot slip
  // past the check below.
  pulse.kill();
  ASSERT_TRUE(l.wait_for("agent://level", 0.0f, 10s));
  // Keeps the server away for more than a second after the failure was noticed, so the capture has
  // to live through a real outage.
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(pulse.restart());
  ASSERT_TRUE(l.wait_for("agent://log", "Microphone reconnected: default.", 15s));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Halvex Agent audio stream error: "), std::string::npos) << err;
  // No second start was made: the capture recovered by itself and still counts as active.
  EXPECT_TRUE(l.mic->active.load());
}
