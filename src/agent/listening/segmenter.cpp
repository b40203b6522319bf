/*
 * Cuts the stream of mono chunks into utterances for transcription. segment_utterances takes
 * chunks from the channel, reads the settings afresh for each and passes both to Segmenter::push,
 * which measures the level and lets either continuous or held decide where an utterance ends. Both
 * modes collect in the same buffer, and their results return in a SegmenterStep that the loop then
 * sends out. The Segmenter is local to that loop, so its state needs no lock.
 */
#include "agent/listening/segmenter.h"

#include <algorithm>
#include <cmath>

#include "agent/agent_state.h"

namespace halvex::agent {
namespace {

using namespace std::chrono_literals;

constexpr auto kReceiveWait = 100ms;
constexpr auto kLevelInterval = 80ms;
constexpr size_t kLongestContinuousSeconds = 20;
constexpr size_t kLongestHeldSeconds = 30;

// A quarter of a second: 4000 samples at 16000 Hz.
size_t shortest_utterance(size_t rate) { return static_cast<size_t>(static_cast<float>(rate) * 0.25f); }

}  // namespace

SegmenterSettings segmenter_settings(MicSettings& mic) {
  std::lock_guard g(mic.mutex);
  return {mic.listen_mode, mic.vad_sensitivity, mic.silence_hangover_ms};
}

// Higher sensitivity lowers the bar: 0 gives 0.03, 0.6 gives 0.0144 and 1 gives 0.004. NaN is
// caught first because clamp would let it through, and no chunk would then count as voiced.
float voice_threshold(float vad_sensitivity) {
  float s = std::isnan(vad_sensitivity) ? 0.0f : std::clamp(vad_sensitivity, 0.0f, 1.0f);
  return 0.03f - 0.026f * s;
}

float rms_of(const std::vector<float>& chunk) {
  if (chunk.empty()) return 0.0f;
  double sum = 0;
  for (float x : chunk) sum += static_cast<double>(x) * x;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(chunk.size())));
}

SegmenterStep Segmenter::push(const std::vector<float>& chunk, int rate, bool recording,
                              const SegmenterSettings& settings, Clock::time_point now) {
  SegmenterStep step;
  // A rate of zero or less counts as 1, so the length limits below never become zero.
  size_t r = rate > 0 ? static_cast<size_t>(rate) : 1;
  float rms = rms_of(chunk);
  if (now - last_level_ >= kLevelInterval) {
    // The meter is full from an RMS of 0.125 upwards.
    step.level = std::min(8.0f * rms, 1.0f);
    last_level_ = now;
  }
  if (settings.mode == kContinuousMode)
    continuous(chunk, rms, r, settings, step);
  else
    held(chunk, r, recording, step);
  return step;
}

void Segmenter::send(size_t rate, SegmenterStep& step) {
  step.utterances.push_back({std::move(buffer_), static_cast<int>(rate)});
  // A moved-from vector has no guaranteed content, so the buffer is set to empty explicitly.
  buffer_ = {};
}

void Segmenter::continuous(const std::vector<float>& chunk, float rms, size_t rate, const SegmenterSettings& s,
                           SegmenterStep& step) {
  const bool voiced = rms > voice_threshold(s.vad_sensitivity);
  if (voiced) {
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    in_speech_ = true;
    quiet_ = 0;
  } else if (in_speech_) {
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    // The pause is counted in samples: 700 ms at 16000 Hz is 11200, so with chunks of 1600 the
    // seventh quiet one in a row ends the utterance. A voiced chunk in between starts the count
    // again.
    const size_t silence = rate * static_cast<size_t>(std::max(s.silence_ms, 0)) / 1000;
    if (quiet_ + chunk.size() >= silence) {
      // The quiet tail is in the buffer and counts towards the length, so this drops something
      // only when the pause is set below 250 ms.
      if (buffer_.size() >= shortest_utterance(rate))
        send(rate, step);
      else
        buffer_.clear();
      in_speech_ = false;
      quiet_ = 0;
      return;
    }
    quiet_ += chunk.size();
  } else {
    return;  // nothing before the first voiced chunk is kept
  }
  // Speech without a pause is cut once it passes 20 seconds; the next voiced chunk opens a new
  // utterance.
  if (buffer_.size() > kLongestContinuousSeconds * rate) {
    send(rate, step);
    in_speech_ = false;
    quiet_ = 0;
  }
}

void Segmenter::held(const std::vector<float>& chunk, size_t rate, bool recording, SegmenterStep& step) {
  if (recording) {
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    was_recording_ = true;
    // A recording past 30 seconds goes out in pieces, and was_recording_ stays set so that the
    // rest follows.
    if (buffer_.size() > kLongestHeldSeconds * rate) send(rate, step);
    return;
  }
  if (!was_recording_) return;
  // The chunk that shows the recording has ended is not part of it.
  if (buffer_.size() < shortest_utterance(rate)) {
    buffer_.clear();
    step.state = "idle";
  } else {
    send(rate, step);
    step.state = "thinking";
  }
  was_recording_ = false;
}

void segment_utterances(std::shared_ptr<ChunkChannel> chunks, std::shared_ptr<UtteranceChannel> utterances,
                        const std::atomic<bool>* stop, std::shared_ptr<MicSettings> mic, EmitFn emit) {
  Segmenter segmenter(Segmenter::Clock::now());
  std::vector<float> chunk;
  while (true) {
    auto got = chunks->receive_for(std::chrono::duration_cast<std::chrono::milliseconds>(kReceiveWait), chunk);
    if (got == ChunkChannel::Wait::Closed) return;
    if (got == ChunkChannel::Wait::TimedOut) {
      // The timed wait lets a stop be noticed even when the microphone delivers nothing.
      if (stop->load()) return;
      continue;
    }
    // After a stop, this chunk and whatever the segmenter still holds are discarded.
    if (stop->load()) return;
    // The rate is read for each chunk because a reopened microphone may run at another one.
    SegmenterStep step = segmenter.push(chunk, mic->sample_rate.load(), mic->recording.load(), segmenter_settings(*mic),
                                        Segmenter::Clock::now());
    if (step.level && emit) emit(std::string(kLevelEvent), *step.level);
    // Utterances are queued before the state is reported, so "thinking" follows the audio it
    // refers to.
    for (auto& utterance : step.utterances) utterances->send(std::move(utterance));
    if (step.state) emit_agent_state(emit, *step.state);
  }
}

}  // namespace halvex::agent
