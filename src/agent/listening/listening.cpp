/*
 * Opens the default microphone and keeps mono chunks flowing from it to the segmenter.
 * agent_start_listening_task readies the speech model and engine, starts capture_microphone on a
 * thread and waits for its promise before it starts the segmenter. The stream's callbacks only
 * send chunks or raise stream_error; the capture thread sees that flag, drops the stream and opens
 * another. One stop flag, kept in the RunningCapture, ends both threads.
 */
#include "agent/listening/listening.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "agent/agent_state.h"
#include "framework/core/log.h"

namespace halvex::agent {
namespace {

using namespace std::chrono_literals;

constexpr auto kReadyWait = 5s;
constexpr auto kWatchStep = 150ms;
constexpr auto kRetryStep = 100ms;
// Ten steps of 100 ms make the one-second pause between retries, sliced so that a stop is noticed
// within a step.
constexpr int kRetrySteps = 10;

// The samples are copied into a typed vector because the raw pointer need not be aligned for T.
// With two channels, five samples give three floats, the last being half of the fifth sample. A
// channel count of 0 takes the mono path, which avoids a loop that never advances.
template <class T, class Convert>
std::vector<float> downmix(const void* data, size_t count, uint16_t channels, Convert convert) {
  std::vector<T> raw(count);
  std::memcpy(raw.data(), data, count * sizeof(T));
  if (channels < 2) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = convert(raw[i]);
    return out;
  }
  std::vector<float> out;
  out.reserve(count / channels + 1);
  for (size_t i = 0; i < count; i += channels) {
    float sum = 0;
    for (size_t c = i; c < std::min(count, i + channels); ++c) sum += convert(raw[c]);
    out.push_back(sum / static_cast<float>(channels));
  }
  return out;
}

// Checked before the stream is built, because mono_chunk turns any other format into an empty
// chunk and the recording would be silent.
bool capturable(SampleFormat format) {
  return format == SampleFormat::I16 || format == SampleFormat::U16 || format == SampleFormat::F32;
}

void emit_level_zero(const EmitFn& emit) {
  if (emit) emit(std::string(kLevelEvent), 0.0f);
}

// Steps 2-5 of one pass: the stream, or the pass's error text.
Result<std::unique_ptr<AudioStream>> open_microphone(AudioLayer& audio, MicSettings& mic,
                                                     const std::shared_ptr<ChunkChannel>& chunks,
                                                     std::string& device_name) {
  auto device = audio.default_input_device();
  if (!device) return fail("No microphone / input device found.");
  device_name = device->name;
  auto config = audio.default_input_config(*device);
  if (!config) return fail("Couldn't read input config: " + config.error());
  if (!capturable(config->format))
    return fail("Unsupported sample format: " + std::string(sample_format_name(config->format)));
  const uint16_t channels = config->channels;
  const SampleFormat format = config->format;
  auto on_data = [chunks, channels, format](const void* data, size_t frames) {
    // The callback counts frames but mono_chunk counts samples: 480 stereo frames are 960 samples
    // and come out as 480 floats.
    chunks->send(mono_chunk(data, frames * channels, channels, format));
  };
  // mic is held by reference, which works because capture_microphone owns a share of it and
  // destroys the stream before it lets go.
  auto on_error = [&mic](const std::string& message) {
    mic.stream_error.store(true);
    log_line("Halvex Agent audio stream error: " + message);
  };
  auto stream = audio.build_input_stream(*device, *config, on_data, on_error);
  if (!stream) return fail("Couldn't open microphone: " + stream.error());
  if (auto started = (*stream)->play(); !started) return fail("Couldn't open microphone: " + started.error());
  mic.sample_rate.store(static_cast<int>(config->sample_rate));
  return std::move(*stream);
}

}  // namespace

std::vector<float> mono_chunk(const void* data, size_t count, uint16_t channels, SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
      // The lowest value, -32768, becomes -1, and 32767 stays just under 1. Unsigned samples have
      // their silence at 32768, which the next case shifts to 0.
      return downmix<int16_t>(data, count, channels, [](int16_t x) { return static_cast<float>(x) / 32768.0f; });
    case SampleFormat::U16:
      return downmix<uint16_t>(data, count, channels,
                               [](uint16_t x) { return (static_cast<float>(x) - 32768.0f) / 32768.0f; });
    case SampleFormat::F32: return downmix<float>(data, count, channels, [](float x) { return x; });
    default: return {};
  }
}

void capture_microphone(std::shared_ptr<AudioLayer> audio, std::shared_ptr<MicSettings> mic,
                        std::shared_ptr<ChunkChannel> chunks, const std::atomic<bool>* stop,
                        std::shared_ptr<std::promise<std::string>> ready, EmitFn emit) {
  // A promise can be set only once, so this flag separates the first opening, which answers the
  // waiting caller, from later ones, which are reported through the log event.
  bool first = true;
  bool failed_since_open = false;
  while (!stop->load()) {
    // Reset before opening: the old stream's error would otherwise end the new one at once, and a
    // reset after opening could wipe out a fresh error.
    mic->stream_error.store(false);
    std::string device_name;
    auto stream = open_microphone(*audio, *mic, chunks, device_name);
    if (!stream) {
      // A failed first opening ends the thread, as the caller reports it; later failures are
      // retried until stop is set.
      if (first) {
        ready->set_value(stream.error());
        return;
      }
      // Sent on the first failed retry of an outage and not repeated for the following ones.
      if (!failed_since_open) emit_level_zero(emit);
      failed_since_open = true;
      for (int i = 0; i < kRetrySteps && !stop->load(); ++i) std::this_thread::sleep_for(kRetryStep);
      continue;
    }
    if (first) {
      ready->set_value("");
      first = false;
    } else if (emit) {
      emit(std::string(kLogEvent), "Microphone reconnected: " + device_name + ".");
    }
    failed_since_open = false;
    while (!mic->stream_error.load() && !stop->load()) std::this_thread::sleep_for(kWatchStep);
    // The failed stream is destroyed before another is opened, and also before the thread returns.
    stream->reset();
    if (stop->load()) return;
    emit_level_zero(emit);
  }
}

Result<void> agent_start_listening_task(const ListeningHost& host) {
  Capture& capture = *host.capture;
  MicSettings& mic = *capture.settings;
  // Model and engine are dealt with before the slot lock is taken, so a slow engine start does not
  // hold up stop_capture, which needs the same lock.
  auto model = host.speech_model ? host.speech_model() : std::nullopt;
  if (!model) return fail(kModelStillDownloading);
  if (host.ensure_engine) {
    if (auto engine = host.ensure_engine(*model); !engine) return fail(engine.error());
  }

  // Held to the end, so starts that overlap queue up.
  std::lock_guard slot(capture.slot_mutex);
  // The microphone is already open, so raising the recording flag is enough for the segmenter to
  // collect again.
  if (capture.running) {
    if (mic.active.load()) mic.recording.store(true);
    emit_agent_state(host.emit, "listening");
    return {};
  }
  if (!host.audio) return fail("No microphone / input device found.");

  auto running = std::make_unique<RunningCapture>();
  auto chunks = std::make_shared<ChunkChannel>();
  auto ready = std::make_shared<std::promise<std::string>>();
  auto answer = ready->get_future();
  mic.stream_error.store(false);
  // This points into the heap object, so moving the unique_ptr into the slot later leaves it
  // valid. stop_capture joins both threads before that object is freed.
  const std::atomic<bool>* stop = &running->stop;
  running->capture_thread =
      std::thread(capture_microphone, host.audio, capture.settings, chunks, stop, ready, host.emit);
  // Destroying a std::thread that is still joinable ends the program, so a failed start must join
  // before running goes out of scope. The segmenter has not started yet, which leaves one thread
  // to join.
  auto give_up = [&](std::string error) -> Result<void> {
    running->stop.store(true);
    running->capture_thread.join();
    return fail(std::move(error));
  };
  if (answer.wait_for(kReadyWait) != std::future_status::ready) return give_up("Microphone failed to start in time.");
  // An empty string means the microphone opened.
  if (std::string error = answer.get(); !error.empty()) return give_up(error);

  std::shared_ptr<UtteranceChannel> utterances = capture.utterances;
  running->segmenter_thread = std::thread(segment_utterances, chunks, utterances, stop, capture.settings, host.emit);
  capture.running = std::move(running);
  mic.active.store(true);
  mic.recording.store(true);
  emit_agent_state(host.emit, "listening");
  return {};
}

}  // namespace halvex::agent
