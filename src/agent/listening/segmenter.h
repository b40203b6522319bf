#pragma once
// Cutting the microphone's stream into utterances. In the held modes (toggle, push-to-talk) an
// utterance is what was captured while the recording flag stayed up; in continuous mode an
// energy rule finds where speech starts and ends. The rule is a plain state machine fed chunk by
// chunk, and `segment_utterances` is the thread that feeds it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/listening/capture.h"
#include "framework/core/event_sink.h"

namespace halvex::agent {

inline constexpr std::string_view kLevelEvent = "agent://level";
inline constexpr int kContinuousMode = 2;

using ChunkChannel = Channel<std::vector<float>>;

// The settings the segmenter reads for every chunk.
struct SegmenterSettings {
  int mode = 1;
  float vad_sensitivity = 0.6f;
  int silence_ms = 700;
};
SegmenterSettings segmenter_settings(MicSettings& mic);

// 0.03 - 0.026 x the sensitivity clamped to 0..1: a chunk is voiced when its rms is above it.
float voice_threshold(float vad_sensitivity);
float rms_of(const std::vector<float>& chunk);

// What one chunk led to.
struct SegmenterStep {
  std::optional<float> level;         // "agent://level", at most one per 80 ms
  std::vector<Utterance> utterances;  // finished utterances, in order
  std::optional<std::string> state;   // "thinking" or "idle" when a held recording ended
};

class Segmenter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Segmenter(Clock::time_point started) : last_level_(started) {}

  // `rate` 0 counts as 1 sample per second.
  SegmenterStep push(const std::vector<float>& chunk, int rate, bool recording, const SegmenterSettings& settings,
                     Clock::time_point now);

 private:
  void continuous(const std::vector<float>& chunk, float rms, size_t rate, const SegmenterSettings& s,
                  SegmenterStep& step);
  void held(const std::vector<float>& chunk, size_t rate, bool recording, SegmenterStep& step);
  void send(size_t rate, SegmenterStep& step);

  std::vector<float> buffer_;
  bool in_speech_ = false;
  size_t quiet_ = 0;
  bool was_recording_ = false;
  Clock::time_point last_level_;
};

// The segmenter thread's body: one chunk after another until `stop` is set (noticed within
// 100 ms) or the chunk channel closes; an utterance still open then is dropped.
void segment_utterances(std::shared_ptr<ChunkChannel> chunks, std::shared_ptr<UtteranceChannel> utterances,
                        const std::atomic<bool>* stop, std::shared_ptr<MicSettings> mic, EmitFn emit);

}  // namespace halvex::agent
