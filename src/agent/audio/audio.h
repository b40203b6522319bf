#pragma once
// The sound devices as the voice agent uses them: the default microphone and the default output,
// each with its default configuration, and callback streams that run on a thread of their own.
// The real layer goes through ALSA (so PulseAudio and PipeWire serve it alike); tests give a fake.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace halvex::agent {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

// The short names errors show: "i16", "u16", "f32", "i32", ...
std::string_view sample_format_name(SampleFormat format);
size_t sample_format_bytes(SampleFormat format);

struct StreamConfig {
  uint16_t channels = 1;
  uint32_t sample_rate = 48000;
  SampleFormat format = SampleFormat::F32;
};

struct AudioDevice {
  std::string name;  // what the user is told ("default")
};

// Interleaved frames in the stream's own format.
using OutputCallback = std::function<void(void* data, size_t frames)>;
using InputCallback = std::function<void(const void* data, size_t frames)>;
// Called at most once, from the stream's thread, when the device stops working (unplugged, sound
// server gone); the stream delivers nothing after it.
using StreamErrorCallback = std::function<void(const std::string& message)>;

class AudioStream {
 public:
  // Stops at once and releases the device; sound still queued is dropped.
  virtual ~AudioStream() = default;
  virtual Result<void> play() = 0;
  // Output streams: stops asking for frames and returns once what was already queued has been
  // heard (bounded by the device's buffer).
  virtual void drain() {}
};

class AudioLayer {
 public:
  virtual ~AudioLayer() = default;
  virtual std::optional<AudioDevice> default_input_device() = 0;
  virtual std::optional<AudioDevice> default_output_device() = 0;
  virtual Result<StreamConfig> default_input_config(const AudioDevice& device) = 0;
  virtual Result<StreamConfig> default_output_config(const AudioDevice& device) = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                                                  InputCallback on_data,
                                                                  StreamErrorCallback on_error) = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice& device,
                                                                   const StreamConfig& config, OutputCallback on_data,
                                                                   StreamErrorCallback on_error) = 0;
};

// The ALSA layer over the "default" devices. Its configuration choice: 32-bit float, else signed
// 16-bit, else unsigned 16-bit, else whatever the device offers; the rate nearest 48 kHz; two
// channels where the device allows.
std::shared_ptr<AudioLayer> alsa_audio_layer();

}  // namespace halvex::agent
