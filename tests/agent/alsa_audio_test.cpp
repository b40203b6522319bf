// The ALSA audio layer against real devices: none at all (no card, no sound server), ALSA's file
// plugin for the exact bytes, and a private PulseAudio server with null sinks for real-time
// playback measured with sox.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>
#include <thread>

#include "agent/audio/audio.h"
#include "agent/audio/playback.h"
#include "support/event_recorder.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using namespace std::chrono_literals;

namespace {

CancelFlag flag(bool value = false) { return std::make_shared<std::atomic<bool>>(value); }

// ALSA reads its configuration once per process; a test that changes HOME or the sound server
// makes it read it again.
void reload_alsa_config() { snd_config_update_free_global(); }

// A home whose .asoundrc makes "default" ALSA's file plugin: playback lands in out.raw, capture
// reads in.raw.
struct FileDevices {
  TempDir home;
  FileDevices() {
    write_file(home / ".asoundrc",
               "pcm.!default {type asym; playback.pcm \"fileout\"; capture.pcm \"filemic\"}\n"
               "pcm.filemic {type file; slave.pcm \"null\"; file \"/dev/null\"; infile \"" +
                   (home / "in.raw").string() +
                   "\"; format \"raw\"}\n"
                   "pcm.fileout {type file; slave.pcm \"null\"; file \"" +
                   (home / "out.raw").string() + "\"; format \"raw\"}\n");
    write_file(home / "in.raw", "");
    ::setenv("HOME", home.str().c_str(), 1);
    ::setenv("PULSE_SERVER", "unix:/nonexistent/halvex-test", 1);
    reload_alsa_config();
  }
};

std::vector<float> sine(double seconds, uint32_t rate, double amplitude) {
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate));
  return out;
}

// The length in seconds of what sox hears in a recording once leading and trailing silence are
// cut, or a negative number when sox cannot tell.
double heard_seconds(const std::filesystem::path& wav) {
  SpawnOptions options;
  options.argv = {"sox",     wav.string(), "-n", "silence", "1",  "0.02",    "2%",
                  "reverse", "silence",    "1",  "0.02",    "2%", "reverse", "stat"};
  auto run = run_process(options);
  if (!run) return -1;
  std::smatch m;
  static const std::regex length(R"(Length \(seconds\):\s+([0-9.]+))");
  if (!std::regex_search(run->err, m, length)) return -1;
  return std::stod(m[1].str());
}

size_t level_events(const EventRecorder& events) {
  size_t n = 0;
  for (const auto& e : events.events()) n += e.name == "agent://tts-level";
  return n;
}

}  // namespace

TEST(AlsaAudio, WithoutASoundCardOrServerThereAreNoDevices) {
  TempDir home;
  ::setenv("HOME", home.str().c_str(), 1);
  ::setenv("PULSE_SERVER", "unix:/nonexistent/halvex-test", 1);
  reload_alsa_config();
  auto audio = alsa_audio_layer();
  EXPECT_FALSE(audio->default_input_device());
  EXPECT_FALSE(audio->default_output_device());
  auto played = play_samples(*audio, nullptr, {0.5f}, 24000, flag());
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error(), "no output config: no output device available");
}

TEST(AlsaAudio, TheFilePluginReceivesExactlyTheResampledFramesOnEveryChannel) {
  FileDevices devices;
  auto audio = alsa_audio_layer();
  auto device = audio->default_output_device();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name, "default");
  auto config = audio->default_output_config(*device);
  ASSERT_TRUE(config) << config.error();
  ASSERT_EQ(config->format, SampleFormat::F32);  // preferred, and the null device takes anything
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_rate, 48000u);

  std::vector<float> samples = sine(0.25, 24000, 0.5);
  ASSERT_TRUE(play_samples(*audio, nullptr, samples, 24000, flag()));
  auto expected = resample_for_output(samples, 24000, 48000);
  std::ifstream in(devices.home / "out.raw", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> written(bytes.size() / sizeof(float));
  std::memcpy(written.data(), bytes.data(), written.size() * sizeof(float));
  ASSERT_GE(written.size(), expected.size() * 2);
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(written[2 * i], expected[i]) << i;
    ASSERT_EQ(written[2 * i + 1], expected[i]) << i;
  }
  for (size_t i = expected.size() * 2; i < written.size(); ++i) ASSERT_EQ(written[i], 0.0f) << i;
}

TEST(AlsaAudio, PlaybackThroughTheSoundServerTakesRealTimeAndReportsItsLevel) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok());
  reload_alsa_config();
  auto wav = pulse.dir() / "heard.wav";
  auto recorder = pulse.start_client({"parec", "--device=vspk.monitor", "--file-format=wav", wav.string()});
  ASSERT_TRUE(recorder);
  std::this_thread::sleep_for(300ms);

  EventRecorder events;
  auto started = std::chrono::steady_clock::now();
  auto played = play_samples(*alsa_audio_layer(), events.emitter(), sine(1.0, 24000, 0.5), 24000, flag());
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(played) << played.error();
  std::this_thread::sleep_for(300ms);
  recorder->signal(SIGINT);
  recorder->wait_for(5s);

  EXPECT_GE(took, 900ms);
  double heard = heard_seconds(wav);
  // The whole second is heard, neither cut short nor played twice (a loaded machine may add or
  // drop a little at the edges).
  EXPECT_NEAR(heard, 1.0, 0.3);
  // Levels come every 40 ms while it plays, then the closing 0. The sound server takes a moment
  // to start and a busy machine makes fewer, so the floor only tells "a stream of levels" from
  // "one at the end".
  double per_second = static_cast<double>(level_events(events)) / std::chrono::duration<double>(took).count();
  EXPECT_GE(per_second, 5.0);
  EXPECT_LE(per_second, 26.0);
  EXPECT_EQ(events.events().back().payload.get<float>(), 0.0f);
}

TEST(AlsaAudio, ACancelledPieceFallsSilentAtOnce) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok());
  reload_alsa_config();
  auto wav = pulse.dir() / "heard.wav";
  auto recorder = pulse.start_client({"parec", "--device=vspk.monitor", "--file-format=wav", wav.string()});
  ASSERT_TRUE(recorder);
  std::this_thread::sleep_for(300ms);

  auto cancel = flag();
  // Late enough for the sound server to have started the stream.
  std::thread stopper([&] {
    std::this_thread::sleep_for(2000ms);
    cancel->store(true);
  });
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(play_samples(*alsa_audio_layer(), nullptr, sine(5.0, 24000, 0.5), 24000, cancel));
  auto took = std::chrono::steady_clock::now() - started;
  stopper.join();
  std::this_thread::sleep_for(300ms);
  recorder->signal(SIGINT);
  recorder->wait_for(5s);

  EXPECT_LT(took, 2500ms);
  double heard = heard_seconds(wav);
  EXPECT_GT(heard, 0.2);
  EXPECT_LT(heard, 2.0);  // of five seconds
}
