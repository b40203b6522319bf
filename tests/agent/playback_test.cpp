// Playing synthesised speech: the conversions as pure functions, then play_samples on the fake
// audio layer (formats, levels, errors, cancel).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "agent/audio/playback.h"
#include "support/event_recorder.h"
#include "support/fake_audio.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using namespace std::chrono_literals;

namespace {

CancelFlag flag(bool value = false) { return std::make_shared<std::atomic<bool>>(value); }

// Keeps the recorded order, so front() is the first level reported and back() the last.
std::vector<float> levels_of(const EventRecorder& events) {
  std::vector<float> out;
  for (const auto& e : events.events())
    if (e.name == "agent://tts-level") out.push_back(e.payload.get<float>());
  return out;
}

}  // namespace

TEST(Playback, SamplesBecomeTheDevicesFormatWithTheTopBitFlippedForUnsigned) {
  // Samples are scaled by 32768, truncated and held in range: 0.5 gives 16384, while 1.0 would
  // give 32768 and is held at 32767. The unsigned value is the same bits with the top one flipped,
  // so 0 becomes 32768 and -32768 becomes 0.
  struct Case {
    float in;
    int16_t i16;
    uint16_t u16;
  } cases[] = {
      {1.0f, 32767, 65535}, {-1.0f, -32768, 0},       {0.0f, 0, 32768},      {0.5f, 16384, 49152}, {1.5f, 32767, 65535},
      {-1.5f, -32768, 0},   {0.99999f, 32767, 65535}, {-0.00002f, 0, 32768},  // -0.655 truncates toward zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_i16_sample(c.in), c.i16) << c.in;
    EXPECT_EQ(to_u16_sample(c.in), c.u16) << c.in;
  }
}

TEST(Playback, NeuralAudioIsResampledLinearlyToTheDeviceRate) {
  // One second of input, so the expected output length equals the device rate. Equal rates must
  // return the samples unchanged.
  std::vector<float> second(24000, 0.25f);
  EXPECT_EQ(resample_for_output(second, 24000, 48000).size(), 48000u);
  EXPECT_EQ(resample_for_output(second, 24000, 24000), second);
  EXPECT_EQ(resample_for_output(second, 24000, 44100).size(), 44100u);
  // Half-way points are interpolated; past the end the last sample repeats.
  EXPECT_EQ(resample_for_output({0.0f, 1.0f}, 24000, 48000), (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
  // Three samples to 16 kHz: round(3 * 16000 / 24000) = 2, read at 0 and 1.5.
  EXPECT_EQ(resample_for_output({0.0f, 1.0f, 3.0f}, 24000, 16000), (std::vector<float>{0.0f, 2.0f}));
  // Empty input has no last sample to repeat, so it has to be handled before any interpolation.
  EXPECT_TRUE(resample_for_output({}, 24000, 48000).empty());
}

TEST(Playback, TheLevelIsSixTimesTheRmsOfTheNextFortiethOfASecondCappedAtOne) {
  std::vector<float> quiet(1000, 0.1f), loud(1000, 0.5f);
  // The rms of a constant signal is its own size: 0.1 x 6 = 0.6, while 0.5 x 6 = 3 is held at 1.
  EXPECT_NEAR(output_level(quiet, 0, 100), 0.6f, 1e-5);
  EXPECT_FLOAT_EQ(output_level(loud, 0, 100), 1.0f);
  // Only 50 samples are left from 950, and the mean is taken over those. Dividing by the full 100
  // would give about 0.42.
  EXPECT_NEAR(output_level(quiet, 950, 100), 0.6f, 1e-5);  // the window stops at the end
  // Starting at the very end leaves no samples to average, and the answer is 0 rather than a
  // division by zero.
  EXPECT_EQ(output_level(quiet, 1000, 100), 0.0f);
}

TEST(Playback, EveryChannelOfASigned16BitDeviceCarriesTheSampleAndTheRestIsSilence) {
  FakeAudioLayer audio;
  // The device runs at the rate of the samples, so no resampling blurs the exact values compared
  // below.
  audio.output_config = {2, 24000, SampleFormat::I16};
  EventRecorder events;
  std::vector<float> samples = {1.0f, -1.0f, 0.5f};
  ASSERT_TRUE(play_samples(audio, events.emitter(), samples, 24000, flag()));
  auto played = audio.played_as<int16_t>();
  // Eight values are four stereo frames: the three samples and at least one frame of silence after
  // them.
  ASSERT_GE(played.size(), 8u);
  EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + 8),
            (std::vector<int16_t>{32767, 32767, -32768, -32768, 16384, 16384, 0, 0}));
  // The voice ends at index 6, three samples times two channels. Whatever the device takes after
  // that must be zero, not stale data.
  for (size_t i = 6; i < played.size(); ++i) EXPECT_EQ(played[i], 0) << i;
  EXPECT_EQ(audio.streams_open(), 0u);
  auto levels = levels_of(events);
  ASSERT_FALSE(levels.empty());
  // The closing zero lets a level display fall back to rest once the sound has ended.
  EXPECT_EQ(levels.back(), 0.0f);
}

TEST(Playback, AnUnsigned16BitDeviceGetsOffsetSamplesAndOffsetSilence) {
  FakeAudioLayer audio;
  audio.output_config = {1, 24000, SampleFormat::U16};
  // A null emitter is accepted, so playback works with nobody listening for levels.
  ASSERT_TRUE(play_samples(audio, nullptr, {1.0f, -1.0f}, 24000, flag()));
  auto played = audio.played_as<uint16_t>();
  ASSERT_GE(played.size(), 3u);
  EXPECT_EQ(played[0], 65535);
  EXPECT_EQ(played[1], 0);
  // Silence in an unsigned format is the midpoint, 32768. A plain 0 would be the lowest extreme,
  // as the sample before it shows.
  EXPECT_EQ(played[2], 32768);
}

TEST(Playback, AFloatDeviceAt48kHzPlaysTwiceAsManyFramesAsTheNeuralVoiceMade) {
  FakeAudioLayer audio;
  audio.output_config = {1, 48000, SampleFormat::F32};
  audio.period = 50ms;
  std::vector<float> samples(2400, 0.25f);  // 0.1 s
  EventRecorder events;
  ASSERT_TRUE(play_samples(audio, events.emitter(), samples, 24000, flag()));
  auto played = audio.played_as<float>();
  // Interpolating between equal values keeps them at 0.25, so the first zero marks the end of the
  // voice: 2,400 x 48000 / 24000 = 4,800 frames.
  size_t voiced = 0;
  while (voiced < played.size() && played[voiced] != 0.0f) ++voiced;
  EXPECT_EQ(voiced, 4800u);
  // Levels while it played: 0.25 x 6 is past the cap.
  auto levels = levels_of(events);
  // At least one level during the sound and the closing zero.
  ASSERT_GE(levels.size(), 2u);
  EXPECT_FLOAT_EQ(levels.front(), 1.0f);
  EXPECT_EQ(levels.back(), 0.0f);
}

TEST(Playback, DevicesThatCannotPlayAnswerWithTheirOwnSentence) {
  // Each row spoils a fresh layer in one way. A missing device is reported under the same prefix
  // as a failed configuration query, while a refused stream has its own prefix.
  struct Case {
    std::function<void(FakeAudioLayer&)> setup;
    std::string error;
  } cases[] = {
      {[](FakeAudioLayer& a) { a.output_config.format = SampleFormat::I32; }, "unsupported output sample format: i32"},
      {[](FakeAudioLayer& a) { a.config_error = "Host is down"; }, "no output config: Host is down"},
      {[](FakeAudioLayer& a) { a.output_device.reset(); }, "no output config: no output device available"},
      {[](FakeAudioLayer& a) { a.build_error = "Device or resource busy"; },
       "couldn't build output stream: Device or resource busy"},
  };
  for (const auto& c : cases) {
    FakeAudioLayer audio;
    c.setup(audio);
    auto played = play_samples(audio, nullptr, {0.5f, 0.5f}, 24000, flag());
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error(), c.error);
    // The refused build leaves this at zero too, so it counts streams that were really made.
    EXPECT_EQ(audio.streams_built(), 0u) << c.error;
  }
}

TEST(Playback, ACancelStopsTheSoundAtOnceAndEndsWithALevelOfZero) {
  FakeAudioLayer audio;
  audio.output_config = {1, 24000, SampleFormat::F32};
  std::vector<float> samples(24000 * 10, 0.1f);  // ten seconds
  EventRecorder events;
  auto cancel = flag();
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    // Stamped before the flag is set, so the delay checked below includes the time playback takes
    // to notice the cancel.
    cancelled_at = std::chrono::steady_clock::now();
    cancel->store(true);
  });
  ASSERT_TRUE(play_samples(audio, events.emitter(), samples, 24000, cancel));
  auto returned = std::chrono::steady_clock::now();
  stopper.join();
  EXPECT_LT(returned - cancelled_at, 400ms);  // about one 40 ms step, with room for a busy machine
  // Half of the samples is five seconds of sound, far beyond the 200 ms before the cancel, so this
  // fails if the piece is played on or handed over whole.
  EXPECT_LT(audio.played_as<float>().size(), samples.size() / 2);
  EXPECT_EQ(audio.streams_open(), 0u);
  auto levels = levels_of(events);
  ASSERT_GE(levels.size(), 2u);
  // The first level comes from the sound itself, 0.1 x 6, which shows that playback had begun
  // before it was cancelled.
  EXPECT_NEAR(levels.front(), 0.6f, 1e-5);
  EXPECT_EQ(levels.back(), 0.0f);
}

TEST(Playback, AnAlreadySetCancelPlaysNothingButStillEndsTheLevel) {
  FakeAudioLayer audio;
  EventRecorder events;
  // At 0.5 these samples would report a level of 1 as soon as one was measured, so a lone zero
  // proves that playback never got that far.
  ASSERT_TRUE(play_samples(audio, events.emitter(), std::vector<float>(24000, 0.5f), 24000, flag(true)));
  EXPECT_EQ(levels_of(events), std::vector<float>{0.0f});
}

TEST(Playback, ADeviceLostWhilePlayingEndsThePieceInsteadOfWaitingForever) {
  FakeAudioLayer audio;
  audio.output_config = {1, 24000, SampleFormat::F32};
  // The device disappears from another thread while play_samples waits for the piece to finish.
  // Without a way to notice the loss, that wait would have nothing left to end it.
  std::thread unplug([&] {
    std::this_thread::sleep_for(150ms);
    audio.unplug();
  });
  ::testing::internal::CaptureStderr();
  auto played = play_samples(audio, nullptr, std::vector<float>(24000 * 10, 0.1f), 24000, flag());
  // Read directly after the call, so the message must have been written by the time play_samples
  // returns. Ending the capture here also gives later checks their normal error output.
  std::string err = ::testing::internal::GetCapturedStderr();
  unplug.join();
  // A loss in the middle of a piece is logged but still counts as success for the caller, unlike
  // the failures before the sound starts.
  EXPECT_TRUE(played);
  EXPECT_NE(err.find("[agent] audio output error: device unplugged"), std::string::npos) << err;
}
