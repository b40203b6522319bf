#pragma once
// The neural voice as speech output sees it: whether its files are present, and one piece of
// text turned into samples. Speech output prefers it and falls back to the desktop's own speech
// programs when it is absent or fails; the model itself lives behind this interface.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/result.h"

namespace halvex::agent {

// Mono samples, nominally in -1..1, at `sample_rate`.
struct SynthesizedSpeech {
  std::vector<float> samples;
  uint32_t sample_rate = 24000;
};

class NeuralVoice {
 public:
  virtual ~NeuralVoice() = default;
  // True when the model and the voice pack are both on disk (nothing is loaded to answer).
  virtual bool available() const = 0;
  // Blocking; may be called from several threads at once (the voice serialises its own model).
  // The error text is written to standard error by the caller before it falls back.
  virtual Result<SynthesizedSpeech> synthesize(const std::string& text, const std::string& voice, float speed) = 0;
};

}  // namespace halvex::agent
