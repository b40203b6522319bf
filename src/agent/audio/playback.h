#pragma once
// Playing synthesised speech on the default output device, with the output level reported to the
// page while it plays, and the conversions that playback is made of.
#include <cstdint>
#include <string_view>
#include <vector>

#include "agent/agent_state.h"
#include "agent/audio/audio.h"
#include "framework/core/event_sink.h"
#include "framework/core/result.h"

namespace halvex::agent {

// A bare number in 0..1, about 25 times a second while speech plays, and 0 when it ends.
inline constexpr std::string_view kTtsLevelEvent = "agent://tts-level";

// Linear interpolation from `from_rate` to `to_rate`; the samples unchanged when the rates match.
// Length round(n * to / from) (half away from zero); sample i is read at i * (from / to).
std::vector<float> resample_for_output(const std::vector<float>& samples, uint32_t from_rate, uint32_t to_rate);

// One sample in a device's format: x 32768 clamped to -32768..32767 and truncated toward zero;
// the unsigned form is the signed one with its top bit flipped.
int16_t to_i16_sample(float sample);
uint16_t to_u16_sample(float sample);

// Fills `frames` interleaved frames of `format` with one value per frame, every channel alike.
// `sample_at(frame)` gives the frame's sample, or nothing for silence.
template <class SampleAt>
void write_output_frames(void* data, size_t frames, uint16_t channels, SampleFormat format, SampleAt sample_at);

// The level of what is heard at `position`: min(rms of the next `window` samples x 6, 1); 0 past
// the end.
float output_level(const std::vector<float>& samples, size_t position, size_t window);

// Plays mono samples at `rate` on the default output and returns when they have been heard, or
// within about 40 ms of `cancel` being set (a cancel is no error). Reports "agent://tts-level"
// every 40 ms and 0 at the end. Errors: "no output config: ...", "unsupported output sample
// format: ...", "couldn't build output stream: ...", "couldn't start playback: ...".
Result<void> play_samples(AudioLayer& audio, const EmitFn& emit, const std::vector<float>& samples, uint32_t rate,
                          const CancelFlag& cancel);

template <class SampleAt>
void write_output_frames(void* data, size_t frames, uint16_t channels, SampleFormat format, SampleAt sample_at) {
  for (size_t f = 0; f < frames; ++f) {
    auto sample = sample_at(f);
    for (uint16_t c = 0; c < channels; ++c) {
      size_t i = f * channels + c;
      switch (format) {
        case SampleFormat::F32: static_cast<float*>(data)[i] = sample ? *sample : 0.0f; break;
        case SampleFormat::I16: static_cast<int16_t*>(data)[i] = sample ? to_i16_sample(*sample) : int16_t{0}; break;
        case SampleFormat::U16:
          static_cast<uint16_t*>(data)[i] = sample ? to_u16_sample(*sample) : uint16_t{32768};
          break;
        default: break;
      }
    }
  }
}

}  // namespace halvex::agent
