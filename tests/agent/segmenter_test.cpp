// The utterance rule as a pure state machine over sample tables, with a clock of the test's own.
#include <gtest/gtest.h>

#include <chrono>

#include "agent/listening/segmenter.h"

using namespace halvex;
using namespace halvex::agent;
using namespace std::chrono_literals;

namespace {

using Clock = Segmenter::Clock;

// A chunk of `n` samples whose rms is `rms`.
std::vector<float> chunk(size_t n, float rms) { return std::vector<float>(n, rms); }

// Collects what the segmenter returns over many pushes. `t0` must stay declared first, since `now`
// and `segmenter` are initialised from it in declaration order.
struct Feed {
  Clock::time_point t0 = Clock::time_point{} + 1h;
  Clock::time_point now = t0;
  Segmenter segmenter{t0};
  SegmenterSettings settings;
  int rate = 16000;
  bool recording = false;
  std::vector<Utterance> utterances;
  std::vector<std::string> states;
  std::vector<float> levels;

  // The clock moves by `step` whatever the chunk's length. Speech and silence are measured in
  // samples, so seven chunks of 1,600 count as 700 ms although the clock moves only 70 ms; the
  // clock matters for the levels.
  void push(const std::vector<float>& c, std::chrono::milliseconds step = 10ms) {
    now += step;
    auto out = segmenter.push(c, rate, recording, settings, now);
    for (auto& u : out.utterances) utterances.push_back(std::move(u));
    if (out.state) states.push_back(*out.state);
    if (out.level) levels.push_back(*out.level);
  }
};

}  // namespace

TEST(Segmenter, TheVoiceThresholdFollowsTheSensitivityClampedToZeroToOne) {
  // The threshold falls in a straight line from 0.03 to 0.004: at 0.6 it is 0.03 - 0.6 x 0.026 =
  // 0.0144.
  EXPECT_FLOAT_EQ(voice_threshold(0.0f), 0.03f);
  EXPECT_FLOAT_EQ(voice_threshold(0.6f), 0.0144f);
  EXPECT_FLOAT_EQ(voice_threshold(1.0f), 0.004f);
  EXPECT_FLOAT_EQ(voice_threshold(1.5f), 0.004f);
  EXPECT_FLOAT_EQ(voice_threshold(-1.0f), 0.03f);
}

TEST(Segmenter, HeldModeReleasedAfterAFifthOfASecondTranscribesNothing) {
  Feed feed;
  feed.recording = true;
  // 3,200 samples, short of the quarter second (4,000 at 16 kHz) that an utterance needs.
  for (int i = 0; i < 20; ++i) feed.push(chunk(160, 0.1f));  // 0.2 s
  feed.recording = false;
  feed.push(chunk(160, 0.1f));
  feed.push(chunk(160, 0.1f));
  EXPECT_TRUE(feed.utterances.empty());
  // Only the first chunk after the release reports a state; the second finds nothing left to end.
  EXPECT_EQ(feed.states, std::vector<std::string>{"idle"});
}

TEST(Segmenter, HeldModeSendsWhatWasRecordedWithoutTheChunkThatRevealedTheRelease) {
  Feed feed;
  feed.recording = true;
  for (int i = 0; i < 50; ++i) feed.push(chunk(160, 0.1f));  // 0.5 s
  feed.recording = false;
  feed.push(chunk(160, 0.9f));
  ASSERT_EQ(feed.utterances.size(), 1u);
  // 50 x 160 = 8,000. Keeping the chunk that showed the release would give 8,160.
  EXPECT_EQ(feed.utterances[0].samples.size(), 8000u);
  EXPECT_EQ(feed.utterances[0].sample_rate, 16000);
  EXPECT_EQ(feed.states, std::vector<std::string>{"thinking"});
  feed.push(chunk(160, 0.9f));  // not recording: dropped
  EXPECT_EQ(feed.utterances.size(), 1u);
}

TEST(Segmenter, HeldModeAt48kHzCutsPastThirtySecondsAndRecordsOn) {
  Feed feed;
  feed.rate = 48000;
  feed.recording = true;
  // 4,800-sample chunks: the 301st takes the buffer past 1,440,000.
  for (int i = 0; i < 300; ++i) feed.push(chunk(4800, 0.1f));
  EXPECT_TRUE(feed.utterances.empty());
  feed.push(chunk(4800, 0.1f));
  ASSERT_EQ(feed.utterances.size(), 1u);
  // 300 chunks make exactly 1,440,000 samples, which isn't past the limit yet. The chunk that
  // crosses it is kept whole, so the piece is 301 x 4,800 long.
  EXPECT_EQ(feed.utterances[0].samples.size(), 1444800u);
  for (int i = 0; i < 10; ++i) feed.push(chunk(4800, 0.1f));
  feed.recording = false;
  feed.push(chunk(4800, 0.1f));
  ASSERT_EQ(feed.utterances.size(), 2u);
  // The buffer starts empty after the cut, so only the ten later chunks are in the second piece.
  EXPECT_EQ(feed.utterances[1].samples.size(), 48000u);
  EXPECT_TRUE(feed.states.back() == "thinking");
}

TEST(Segmenter, ContinuousSpeechEndsOnTheChunkThatCompletes700MsOfQuietAndKeepsIt) {
  Feed feed;
  feed.settings.mode = kContinuousMode;
  feed.push(chunk(1600, 0.0f));                              // quiet before speech is not kept
  for (int i = 0; i < 5; ++i) feed.push(chunk(1600, 0.1f));  // 0.5 s of speech
  for (int i = 0; i < 6; ++i) feed.push(chunk(1600, 0.001f));
  EXPECT_TRUE(feed.utterances.empty());
  feed.push(chunk(1600, 0.001f));  // 7 x 1,600 = 11,200 quiet samples
  ASSERT_EQ(feed.utterances.size(), 1u);
  // The speech and the full 0.7 s of quiet, without the leading quiet chunk, which would add
  // another 1,600.
  EXPECT_EQ(feed.utterances[0].samples.size(), 8000u + 11200u);
  EXPECT_TRUE(feed.states.empty());  // continuous mode reports no state
  feed.push(chunk(1600, 0.001f));
  EXPECT_EQ(feed.utterances.size(), 1u);
}

TEST(Segmenter, ContinuousVoicingFollowsTheClampedSensitivity) {
  // Clamped sensitivities of 1 and 0 give thresholds of 0.004 and 0.03, so 0.005 is voice and 0.02
  // is not. At 0.6 the two values lie on either side of 0.0144.
  struct Case {
    float sensitivity, rms;
    bool voiced;
  } cases[] = {{1.5f, 0.005f, true}, {-1.0f, 0.02f, false}, {0.6f, 0.013f, false}, {0.6f, 0.016f, true}};
  for (const auto& c : cases) {
    Feed feed;
    feed.settings = {kContinuousMode, c.sensitivity, 700};
    for (int i = 0; i < 10; ++i) feed.push(chunk(1600, c.rms));  // 1 s
    for (int i = 0; i < 7; ++i) feed.push(chunk(1600, 0.0f));
    EXPECT_EQ(feed.utterances.size(), c.voiced ? 1u : 0u) << c.sensitivity << " " << c.rms;
  }
}

TEST(Segmenter, ContinuousClicksShorterThanAQuarterSecondAreDiscarded) {
  Feed feed;
  feed.settings.mode = kContinuousMode;
  feed.push(chunk(160, 0.5f));  // 10 ms click
  for (int i = 0; i < 7; ++i) feed.push(chunk(1600, 0.0f));
  // 160 + 11,200 samples is more than a quarter second, so that one is sent; a click ended by
  // a shorter silence setting is not.
  EXPECT_EQ(feed.utterances.size(), 1u);
  Feed short_silence;
  // 100 ms of silence is 1,600 samples, so the click ends with 1,760 in all, below the 4,000
  // needed. The trailing quiet counts towards that minimum, which is why the longer setting above
  // lets the same click through.
  short_silence.settings = {kContinuousMode, 0.6f, 100};
  short_silence.push(chunk(160, 0.5f));
  short_silence.push(chunk(1600, 0.0f));
  EXPECT_TRUE(short_silence.utterances.empty());
}

TEST(Segmenter, ContinuousSpeechIsCutPastTwentySecondsAndQuietAfterTheCutIsDropped) {
  Feed feed;
  feed.settings.mode = kContinuousMode;
  for (int i = 0; i < 201; ++i) feed.push(chunk(1600, 0.1f));  // 20.1 s
  ASSERT_EQ(feed.utterances.size(), 1u);
  // 200 chunks make exactly 320,000 samples, or 20 s, and don't cut. The 201st goes past that and
  // is included.
  EXPECT_EQ(feed.utterances[0].samples.size(), 321600u);
  for (int i = 0; i < 10; ++i) feed.push(chunk(1600, 0.0f));
  EXPECT_EQ(feed.utterances.size(), 1u);
}

TEST(Segmenter, LevelsComeAtMostEvery80MsHoweverShortTheChunks) {
  Feed feed;
  for (int i = 0; i < 100; ++i) feed.push(chunk(160, 0.05f), 10ms);  // 1 s in 10 ms chunks
  // The wait counts from the segmenter's start time, so levels come at 80, 160 and so on up to 960
  // ms. A level on the very first chunk would make it 13.
  EXPECT_EQ(feed.levels.size(), 12u);
  // The level is eight times the rms: 0.05 x 8 = 0.4. The 0.5 below would give 4 and is capped at
  // 1.
  EXPECT_FLOAT_EQ(feed.levels[0], 0.4f);
  Feed loud;
  loud.push(chunk(160, 0.5f), 100ms);
  EXPECT_EQ(loud.levels, std::vector<float>{1.0f});
}

TEST(Segmenter, ARateOfZeroCountsAsOneSamplePerSecond) {
  Feed feed;
  feed.rate = 0;
  feed.recording = true;
  feed.push(chunk(1, 0.1f));
  feed.recording = false;
  feed.push(chunk(1, 0.1f));
  ASSERT_EQ(feed.utterances.size(), 1u);  // 1 sample >= (int)(1 x 0.25)
  // The corrected rate is passed on with the samples, so the receiver never gets a zero.
  EXPECT_EQ(feed.utterances[0].sample_rate, 1);
}

TEST(Segmenter, ChangedSettingsApplyFromTheNextChunk) {
  Feed feed;
  feed.recording = true;
  feed.push(chunk(1600, 0.1f));  // held mode records it
  feed.settings.mode = kContinuousMode;
  // Both changes arrive with the same chunk, so the end of recording isn't taken as a held-mode
  // release.
  feed.recording = false;
  for (int i = 0; i < 5; ++i) feed.push(chunk(1600, 0.1f));
  for (int i = 0; i < 7; ++i) feed.push(chunk(1600, 0.0f));
  ASSERT_EQ(feed.utterances.size(), 1u);
  // The chunk recorded in held mode stays in the buffer and joins the five spoken ones, followed
  // by the 11,200 quiet samples that end the utterance.
  EXPECT_EQ(feed.utterances[0].samples.size(), 1600u * 6 + 11200u);
}
