// The audio layer over ALSA. Each stream owns its PCM handle and one thread that moves frames
// between the device and the callback; the handle is non-blocking and the thread waits on it in
// short steps, so stopping never hangs on a stalled device.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/audio/audio.h"

namespace halvex::agent {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "i8";
    case SampleFormat::I16: return "i16";
    case SampleFormat::I24: return "i24";
    case SampleFormat::I32: return "i32";
    case SampleFormat::I64: return "i64";
    case SampleFormat::U8: return "u8";
    case SampleFormat::U16: return "u16";
    case SampleFormat::U32: return "u32";
    case SampleFormat::U64: return "u64";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F64: return "f64";
  }
  return "unknown";
}

size_t sample_format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8: return 1;
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::I24:
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32: return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64: return 8;
  }
  return 4;
}

namespace {

using namespace std::chrono_literals;

constexpr const char* kDeviceName = "default";
constexpr unsigned kPreferredRate = 48000;
constexpr unsigned kBufferMicros = 80000;
constexpr unsigned kPeriodMicros = 20000;
constexpr int kWaitStepMs = 50;
// Draining waits at most this long for queued sound to be heard.
constexpr auto kMaxDrain = 1000ms;

// ALSA writes its own complaints to standard error; the layer reports through its results.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa_messages() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quiet_alsa); });
}

struct FormatPair {
  snd_pcm_format_t alsa;
  SampleFormat ours;
};

// In order of preference; the rest only to name what a device offers instead.
constexpr FormatPair kFormats[] = {
    {SND_PCM_FORMAT_FLOAT_LE, SampleFormat::F32},   {SND_PCM_FORMAT_S16_LE, SampleFormat::I16},
    {SND_PCM_FORMAT_U16_LE, SampleFormat::U16},     {SND_PCM_FORMAT_S32_LE, SampleFormat::I32},
    {SND_PCM_FORMAT_S24_LE, SampleFormat::I24},     {SND_PCM_FORMAT_U32_LE, SampleFormat::U32},
    {SND_PCM_FORMAT_S8, SampleFormat::I8},          {SND_PCM_FORMAT_U8, SampleFormat::U8},
    {SND_PCM_FORMAT_FLOAT64_LE, SampleFormat::F64},
};

std::optional<snd_pcm_format_t> alsa_format(SampleFormat format) {
  for (const auto& pair : kFormats)
    if (pair.ours == format) return pair.alsa;
  return std::nullopt;
}

std::string alsa_error(int code) { return snd_strerror(code); }

struct Pcm {
  snd_pcm_t* handle = nullptr;
  Pcm() = default;
  Pcm(const Pcm&) = delete;
  Pcm& operator=(const Pcm&) = delete;
  ~Pcm() {
    if (handle) snd_pcm_close(handle);
  }
};

struct HwParams {
  snd_pcm_hw_params_t* params = nullptr;
  HwParams() { snd_pcm_hw_params_malloc(&params); }
  HwParams(const HwParams&) = delete;
  HwParams& operator=(const HwParams&) = delete;
  ~HwParams() {
    if (params) snd_pcm_hw_params_free(params);
  }
};

int open_pcm(Pcm& pcm, snd_pcm_stream_t direction) {
  silence_alsa_messages();
  return snd_pcm_open(&pcm.handle, kDeviceName, direction, SND_PCM_NONBLOCK);
}

Result<StreamConfig> default_config(snd_pcm_stream_t direction) {
  Pcm pcm;
  if (int rc = open_pcm(pcm, direction); rc < 0) return fail(alsa_error(rc));
  HwParams hw;
  if (!hw.params) return fail("out of memory");
  if (int rc = snd_pcm_hw_params_any(pcm.handle, hw.params); rc < 0) return fail(alsa_error(rc));
  if (int rc = snd_pcm_hw_params_set_access(pcm.handle, hw.params, SND_PCM_ACCESS_RW_INTERLEAVED); rc < 0)
    return fail(alsa_error(rc));
  StreamConfig config;
  bool found = false;
  for (const auto& pair : kFormats) {
    if (snd_pcm_hw_params_test_format(pcm.handle, hw.params, pair.alsa) == 0) {
      config.format = pair.ours;
      if (int rc = snd_pcm_hw_params_set_format(pcm.handle, hw.params, pair.alsa); rc < 0) return fail(alsa_error(rc));
      found = true;
      break;
    }
  }
  if (!found) return fail("the device offers no known sample format");
  unsigned min_channels = 1, max_channels = 2;
  snd_pcm_hw_params_get_channels_min(hw.params, &min_channels);
  snd_pcm_hw_params_get_channels_max(hw.params, &max_channels);
  config.channels = static_cast<uint16_t>(std::clamp(2u, std::max(min_channels, 1u), std::max(max_channels, 1u)));
  if (int rc = snd_pcm_hw_params_set_channels(pcm.handle, hw.params, config.channels); rc < 0)
    return fail(alsa_error(rc));
  unsigned rate = kPreferredRate;
  int dir = 0;
  if (int rc = snd_pcm_hw_params_set_rate_near(pcm.handle, hw.params, &rate, &dir); rc < 0) return fail(alsa_error(rc));
  config.sample_rate = rate;
  return config;
}

bool device_opens(snd_pcm_stream_t direction) {
  Pcm pcm;
  return open_pcm(pcm, direction) >= 0;
}

class AlsaStream : public AudioStream {
 public:
  AlsaStream(snd_pcm_stream_t direction, StreamConfig config, OutputCallback on_output, InputCallback on_input,
             StreamErrorCallback on_error)
      : direction_(direction),
        config_(config),
        on_output_(std::move(on_output)),
        on_input_(std::move(on_input)),
        on_error_(std::move(on_error)) {}

  ~AlsaStream() override {
    stop_thread();
    if (pcm_.handle) snd_pcm_drop(pcm_.handle);
  }

  Result<void> open() {
    if (int rc = open_pcm(pcm_, direction_); rc < 0) return fail(alsa_error(rc));
    auto format = alsa_format(config_.format);
    if (!format) return fail("unsupported sample format: " + std::string(sample_format_name(config_.format)));
    HwParams hw;
    if (!hw.params) return fail("out of memory");
    snd_pcm_t* h = pcm_.handle;
    int rc = snd_pcm_hw_params_any(h, hw.params);
    if (rc >= 0) rc = snd_pcm_hw_params_set_access(h, hw.params, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (rc >= 0) rc = snd_pcm_hw_params_set_format(h, hw.params, *format);
    if (rc >= 0) rc = snd_pcm_hw_params_set_channels(h, hw.params, config_.channels);
    if (rc >= 0) rc = snd_pcm_hw_params_set_rate(h, hw.params, config_.sample_rate, 0);
    if (rc < 0) return fail(alsa_error(rc));
    unsigned buffer = kBufferMicros, period = kPeriodMicros;
    int dir = 0;
    // Devices that cannot meet these keep their own sizes.
    (void)snd_pcm_hw_params_set_buffer_time_near(h, hw.params, &buffer, &dir);
    (void)snd_pcm_hw_params_set_period_time_near(h, hw.params, &period, &dir);
    if ((rc = snd_pcm_hw_params(h, hw.params)) < 0) return fail(alsa_error(rc));
    snd_pcm_uframes_t period_frames = 0;
    snd_pcm_hw_params_get_period_size(hw.params, &period_frames, &dir);
    period_frames_ = std::max<snd_pcm_uframes_t>(period_frames, 64);
    if (direction_ == SND_PCM_STREAM_PLAYBACK) {
      // Start as soon as one period is queued, so a short piece is heard at all.
      snd_pcm_sw_params_t* sw = nullptr;
      if (snd_pcm_sw_params_malloc(&sw) == 0) {
        if (snd_pcm_sw_params_current(h, sw) == 0 && snd_pcm_sw_params_set_start_threshold(h, sw, period_frames_) == 0)
          (void)snd_pcm_sw_params(h, sw);
        snd_pcm_sw_params_free(sw);
      }
    }
    if ((rc = snd_pcm_prepare(h)) < 0) return fail(alsa_error(rc));
    return {};
  }

  Result<void> play() override {
    if (thread_.joinable()) return {};
    if (direction_ == SND_PCM_STREAM_CAPTURE) {
      if (int rc = snd_pcm_start(pcm_.handle); rc < 0) return fail(alsa_error(rc));
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return fail(e.what());
    }
    return {};
  }

  void drain() override {
    if (direction_ != SND_PCM_STREAM_PLAYBACK) return;
    stop_thread();
    if (failed_.load()) return;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_state(pcm_.handle) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_.handle);
    if (snd_pcm_delay(pcm_.handle, &delay) < 0 || delay <= 0) return;
    auto wait = std::chrono::milliseconds(static_cast<int64_t>(delay) * 1000 / std::max(config_.sample_rate, 1u));
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(wait, kMaxDrain));
  }

 private:
  void stop_thread() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  // True to go on; false once the device has failed for good (the error callback was called).
  bool settle_error(int code) {
    if (code == -EAGAIN) return true;
    if (snd_pcm_recover(pcm_.handle, static_cast<int>(code), 1) >= 0) {
      if (direction_ == SND_PCM_STREAM_CAPTURE) snd_pcm_start(pcm_.handle);
      return true;
    }
    failed_.store(true);
    if (on_error_) on_error_(alsa_error(static_cast<int>(code)));
    return false;
  }

  void run() {
    const size_t frame_bytes = sample_format_bytes(config_.format) * config_.channels;
    std::vector<unsigned char> buffer(period_frames_ * frame_bytes);
    // Frames the callback produced that the device has not taken yet.
    size_t pending_offset = 0, pending_frames = 0;
    snd_pcm_t* h = pcm_.handle;
    while (!stop_.load()) {
      int ready = snd_pcm_wait(h, kWaitStepMs);
      if (stop_.load()) break;
      if (ready < 0) {
        if (!settle_error(ready)) return;
        continue;
      }
      if (ready == 0) continue;
      if (direction_ == SND_PCM_STREAM_CAPTURE) {
        snd_pcm_sframes_t n = snd_pcm_readi(h, buffer.data(), period_frames_);
        if (n < 0) {
          if (!settle_error(static_cast<int>(n))) return;
          continue;
        }
        if (n > 0 && on_input_) on_input_(buffer.data(), static_cast<size_t>(n));
      } else {
        if (pending_frames == 0) {
          if (on_output_) on_output_(buffer.data(), period_frames_);
          pending_offset = 0;
          pending_frames = period_frames_;
        }
        snd_pcm_sframes_t n = snd_pcm_writei(h, buffer.data() + pending_offset * frame_bytes, pending_frames);
        if (n < 0) {
          if (!settle_error(static_cast<int>(n))) return;
          continue;
        }
        pending_offset += static_cast<size_t>(n);
        pending_frames -= static_cast<size_t>(n);
      }
    }
  }

  snd_pcm_stream_t direction_;
  StreamConfig config_;
  OutputCallback on_output_;
  InputCallback on_input_;
  StreamErrorCallback on_error_;
  Pcm pcm_;
  snd_pcm_uframes_t period_frames_ = 1024;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
};

class AlsaLayer : public AudioLayer {
 public:
  std::optional<AudioDevice> default_input_device() override {
    if (!device_opens(SND_PCM_STREAM_CAPTURE)) return std::nullopt;
    return AudioDevice{kDeviceName};
  }
  std::optional<AudioDevice> default_output_device() override {
    if (!device_opens(SND_PCM_STREAM_PLAYBACK)) return std::nullopt;
    return AudioDevice{kDeviceName};
  }
  Result<StreamConfig> default_input_config(const AudioDevice&) override {
    return default_config(SND_PCM_STREAM_CAPTURE);
  }
  Result<StreamConfig> default_output_config(const AudioDevice&) override {
    return default_config(SND_PCM_STREAM_PLAYBACK);
  }
  Result<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice&, const StreamConfig& config,
                                                          InputCallback on_data,
                                                          StreamErrorCallback on_error) override {
    auto stream =
        std::make_unique<AlsaStream>(SND_PCM_STREAM_CAPTURE, config, nullptr, std::move(on_data), std::move(on_error));
    if (auto opened = stream->open(); !opened) return fail(opened.error());
    return std::unique_ptr<AudioStream>(std::move(stream));
  }
  Result<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice&, const StreamConfig& config,
                                                           OutputCallback on_data,
                                                           StreamErrorCallback on_error) override {
    auto stream =
        std::make_unique<AlsaStream>(SND_PCM_STREAM_PLAYBACK, config, std::move(on_data), nullptr, std::move(on_error));
    if (auto opened = stream->open(); !opened) return fail(opened.error());
    return std::unique_ptr<AudioStream>(std::move(stream));
  }
};

}  // namespace

std::shared_ptr<AudioLayer> alsa_audio_layer() {
  static auto layer = std::make_shared<AlsaLayer>();
  return layer;
}

}  // namespace halvex::agent
