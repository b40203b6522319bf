#pragma once
// Microphone capture as the rest of the program sees it: the shared microphone settings, the
// channel that carries finished utterances to the one speech-to-text thread, and the slot of the
// capture that is running (none until the user starts listening).
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/channel.h"
#include "agent/listening/engine.h"
#include "framework/core/event_sink.h"

namespace halvex::agent {

struct MicSettings {
  std::mutex mutex;  // guards everything below
  std::string language = "en";
  std::string stt_provider = "local";
  std::string groq_api_key;  // a credential: never logged
  std::optional<std::string> preferred_device;
  float vad_sensitivity = 0.6f;
  int silence_hangover_ms = 700;
  int listen_mode = 1;  // 0 push to talk, 1 toggle, 2 continuous (listen_mode_number)
  uint64_t device_generation = 0;
  bool transcribing = false;
  // The flags below are read and written without the lock: the stream callbacks touch them and
  // must never wait.
  std::atomic<int> sample_rate{16000};    // the open microphone's rate, read by the segmenter
  std::atomic<bool> active{false};        // a capture is running
  std::atomic<bool> recording{false};     // a held recording is in progress
  std::atomic<bool> stream_error{false};  // the current microphone stream failed
};

struct Utterance {
  std::vector<float> samples;  // mono
  int sample_rate = 16000;
};

using UtteranceChannel = Channel<Utterance>;

// A running capture: its stop flag and its two threads.
struct RunningCapture {
  std::atomic<bool> stop{false};
  std::thread capture_thread;
  std::thread segmenter_thread;
};

struct Capture {
  Capture(EmitFn emit, std::shared_ptr<MicSettings> settings, std::shared_ptr<UtteranceChannel> utterances)
      : emit(std::move(emit)), settings(std::move(settings)), utterances(std::move(utterances)) {}
  EmitFn emit;
  std::shared_ptr<MicSettings> settings;
  std::shared_ptr<UtteranceChannel> utterances;  // the sending end
  std::mutex slot_mutex;
  std::unique_ptr<RunningCapture> running;
};

// Stops and joins the running capture, if any, then clears the active and recording flags.
void stop_capture(Capture& capture);

}  // namespace halvex::agent
