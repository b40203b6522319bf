#include "agent/speech/speech_output.h"

#include <algorithm>
#include <thread>

#include "agent/audio/playback.h"
#include "agent/speech/os_voice.h"
#include "framework/core/log.h"
#include "framework/core/text.h"

namespace halvex::agent {

Result<void> speak_text(const SpeechOutput& output, const std::string& text, const std::string& voice, float speed,
                        const CancelFlag& cancel) {
  std::string trimmed(trim_white_space(text));
  if (trimmed.empty()) return {};
  std::shared_ptr<NeuralVoice> neural = output.engine ? output.engine->neural_voice() : nullptr;
  if (neural && neural->available()) {
    auto speech = neural->synthesize(trimmed, voice, std::clamp(speed, 0.5f, 2.0f));
    if (speech) {
      if (speech->samples.empty()) return {};
      if (!output.audio) return fail("no output config: no audio layer");
      return play_samples(*output.audio, output.emit, speech->samples, speech->sample_rate, cancel);
    }
    log_line("[agent] neural TTS failed, using OS voice: " + speech.error());
  }
  return speak_with_os_voice(trimmed, speed, cancel, output.search_path,
                             output.engine ? output.engine->espeak_dir : std::string());
}

SpeakFn speech_fn(SpeechOutput output) {
  return
      [output = std::move(output)](const std::string& text, const std::string& voice, float speed,
                                   const CancelFlag& cancel) { return speak_text(output, text, voice, speed, cancel); };
}

void speak_preview(SpeechOutput output, std::shared_ptr<Agent> agent, std::string voice, float speed) {
  agent->cancel->store(false);
  emit_agent_state(output.emit, "speaking");
  (void)speak_text(output, kPreviewSentence, voice, speed, agent->cancel);
  emit_agent_state(output.emit, "idle");
}

Result<void> preview_voice(const SpeechOutput& output, const std::shared_ptr<Agent>& agent, const std::string& voice,
                           std::optional<double> speed) {
  if (!output.engine) return fail("voice engine unavailable");
  auto neural = output.engine->neural_voice();
  if (!neural || !neural->available()) return fail("Download the neural voices first.");
  auto owner = agent ? agent : std::make_shared<Agent>();
  owner->cancel->store(true);
  float clamped = std::clamp(static_cast<float>(speed.value_or(1.0)), 0.5f, 2.0f);
  try {
    std::thread(speak_preview, output, owner, voice, clamped).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("couldn't start the preview: ") + e.what());
  }
  return {};
}

}  // namespace halvex::agent
