#pragma once
// Listening: opening the default microphone when the user starts talking, turning what it
// delivers into mono float chunks for the segmenter, and keeping the stream alive across device
// loss by reopening it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/audio/audio.h"
#include "agent/listening/capture.h"
#include "agent/listening/segmenter.h"
#include "framework/core/event_sink.h"
#include "framework/core/result.h"

namespace halvex::agent {

inline constexpr std::string_view kLogEvent = "agent://log";
inline constexpr const char* kModelStillDownloading = "The speech model is still downloading — try again in a moment.";

// `count` interleaved samples of `format` (i16, u16 or f32) as mono floats: i16 x / 32768,
// u16 (x - 32768) / 32768; groups of `channels` samples averaged, a trailing partial group
// summed and divided by the channel count too.
std::vector<float> mono_chunk(const void* data, size_t count, uint16_t channels, SampleFormat format);

// What the start of listening needs of the rest of the voice agent.
struct ListeningHost {
  EmitFn emit;
  std::shared_ptr<Capture> capture;
  std::shared_ptr<AudioLayer> audio;
  // The default speech model's file once it is on disk; nothing while it downloads.
  std::function<std::optional<std::filesystem::path>()> speech_model;
  // Makes sure the transcription engine serves that model; its error is the start's answer.
  std::function<Result<void>(const std::filesystem::path&)> ensure_engine;
};

// Starts listening: with a capture already running only the recording flag goes up; otherwise the
// microphone opens (at most 5 s), the segmenter starts, and the state becomes "listening".
// Errors: the "still downloading" sentence, the engine's error, "No microphone / input device
// found.", "Couldn't read input config: ...", "Unsupported sample format: ...", "Couldn't open
// microphone: ...", "Microphone failed to start in time.".
Result<void> agent_start_listening_task(const ListeningHost& host);

// The capture thread's body: opens the default microphone, reports the first opening through
// `ready` (empty on success, else the error), then watches the stream every 150 ms and reopens it
// after an error (every second while that fails) until `stop` is set.
void capture_microphone(std::shared_ptr<AudioLayer> audio, std::shared_ptr<MicSettings> mic,
                        std::shared_ptr<ChunkChannel> chunks, const std::atomic<bool>* stop,
                        std::shared_ptr<std::promise<std::string>> ready, EmitFn emit);

}  // namespace halvex::agent
