#include "agent/audio/playback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

#include "framework/core/log.h"

namespace halvex::agent {
namespace {

using namespace std::chrono_literals;

constexpr auto kMonitorStep = 40ms;

void emit_level(const EmitFn& emit, float level) {
  if (emit) emit(std::string(kTtsLevelEvent), level);
}

bool supported_output(SampleFormat format) {
  return format == SampleFormat::F32 || format == SampleFormat::I16 || format == SampleFormat::U16;
}

}  // namespace

std::vector<float> resample_for_output(const std::vector<float>& samples, uint32_t from_rate, uint32_t to_rate) {
  if (from_rate == to_rate || from_rate == 0 || to_rate == 0) return samples;
  const double n = static_cast<double>(samples.size());
  const auto out_len = static_cast<size_t>(std::llround(n * to_rate / from_rate));
  const double step = static_cast<double>(from_rate) / to_rate;
  std::vector<float> out(out_len);
  for (size_t i = 0; i < out_len; ++i) {
    double p = static_cast<double>(i) * step;
    auto k = static_cast<size_t>(std::floor(p));
    float a = k < samples.size() ? samples[k] : 0.0f;
    float b = k + 1 < samples.size() ? samples[k + 1] : a;
    out[i] = a + (b - a) * static_cast<float>(p - static_cast<double>(k));
  }
  return out;
}

int16_t to_i16_sample(float sample) {
  float scaled = std::clamp(sample * 32768.0f, -32768.0f, 32767.0f);
  if (std::isnan(scaled)) return 0;
  return static_cast<int16_t>(std::trunc(scaled));
}

uint16_t to_u16_sample(float sample) {
  return static_cast<uint16_t>(static_cast<uint16_t>(to_i16_sample(sample)) ^ 0x8000u);
}

float output_level(const std::vector<float>& samples, size_t position, size_t window) {
  if (position >= samples.size()) return 0.0f;
  size_t end = std::min(position + window, samples.size());
  double sum = 0;
  for (size_t i = position; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  double rms = std::sqrt(sum / static_cast<double>(end - position));
  return static_cast<float>(std::min(rms * 6.0, 1.0));
}

Result<void> play_samples(AudioLayer& audio, const EmitFn& emit, const std::vector<float>& samples, uint32_t rate,
                          const CancelFlag& cancel) {
  auto device = audio.default_output_device();
  if (!device) return fail("no output config: no output device available");
  auto config = audio.default_output_config(*device);
  if (!config) return fail("no output config: " + config.error());

  // Shared with the stream's thread, which may outlive nothing here but must see valid memory.
  struct Shared {
    std::vector<float> samples;
    std::atomic<size_t> position{0};
    std::atomic<bool> finished{false};
  };
  auto shared = std::make_shared<Shared>();
  shared->samples = resample_for_output(samples, rate, config->sample_rate);

  if (!supported_output(config->format))
    return fail("unsupported output sample format: " + std::string(sample_format_name(config->format)));
  const uint16_t channels = config->channels;
  const SampleFormat format = config->format;
  auto on_data = [shared, channels, format](void* data, size_t frames) {
    write_output_frames(data, frames, channels, format, [&](size_t) -> std::optional<float> {
      size_t at = shared->position.fetch_add(1);
      if (at < shared->samples.size()) return shared->samples[at];
      shared->finished.store(true);
      return std::nullopt;
    });
  };
  // A device that failed for good asks for no more frames: the piece ends there instead of
  // waiting for an end that never comes.
  auto on_error = [shared](const std::string& message) {
    log_line("[agent] audio output error: " + message);
    shared->finished.store(true);
  };
  auto stream = audio.build_output_stream(*device, *config, on_data, on_error);
  if (!stream) return fail("couldn't build output stream: " + stream.error());
  if (auto started = (*stream)->play(); !started) return fail("couldn't start playback: " + started.error());

  const size_t window = std::max<size_t>(config->sample_rate / 40, 1);
  bool cancelled = cancel->load();
  if (!cancelled) {
    while (!shared->finished.load()) {
      emit_level(emit, output_level(shared->samples, shared->position.load(), window));
      std::this_thread::sleep_for(kMonitorStep);
      if (cancel->load()) {
        cancelled = true;
        break;
      }
    }
  }
  // A finished piece is let out of the device's buffer; a cancelled one is cut off at once.
  if (!cancelled) (*stream)->drain();
  stream->reset();
  emit_level(emit, 0.0f);
  return {};
}

}  // namespace halvex::agent
