#pragma once
// Speaking one piece of text: the neural voice when its files are present (played on the default
// output), else, or when it fails, the desktop's own speech programs. Every spoken output of the
// voice agent goes through here with the agent's cancel flag; also the voice preview.
#include <memory>
#include <optional>
#include <string>

#include "agent/agent_state.h"
#include "agent/audio/audio.h"
#include "agent/speech/speech.h"
#include "agent/speech/voice_engine.h"
#include "framework/core/event_sink.h"
#include "framework/core/result.h"

namespace halvex::agent {

struct SpeechOutput {
  EmitFn emit;
  std::shared_ptr<VoiceEngine> engine;  // none: the OS voice speaks everything
  std::shared_ptr<AudioLayer> audio;    // where neural speech is played
  // Where the OS voice's programs are looked up; none is the process's PATH.
  std::optional<std::string> search_path;
};

// Speaks the trimmed text and returns when it was heard or cancelled (a cancel is no error); an
// empty text succeeds at once. Playback errors of the neural voice are returned as they are; its
// synthesis errors go to standard error and the OS voice speaks instead.
Result<void> speak_text(const SpeechOutput& output, const std::string& text, const std::string& voice, float speed,
                        const CancelFlag& cancel);

// `speak_text` bound to an output, for the sentence splitter and the reply speaker.
SpeakFn speech_fn(SpeechOutput output);

inline constexpr const char* kPreviewSentence = "Hi, I'm Halvex — this is my voice. How do I sound?";

// The preview of a neural voice: needs the voice's files ("voice engine unavailable" without
// speech output, "Download the neural voices first." without the files, the cancel flag left
// alone then). Stops whatever speaks, then speaks the sample sentence on a thread of its own,
// reporting "speaking" and then "idle". A missing speed is 1.0; speeds are clamped to 0.5..2.
Result<void> preview_voice(const SpeechOutput& output, const std::shared_ptr<Agent>& agent, const std::string& voice,
                           std::optional<double> speed);

// The preview thread's body.
void speak_preview(SpeechOutput output, std::shared_ptr<Agent> agent, std::string voice, float speed);

}  // namespace halvex::agent
