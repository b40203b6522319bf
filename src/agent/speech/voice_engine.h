#pragma once
// Speech output's managed state: the folder of the bundled `espeak-ng` (phonemes for the neural
// voice) and the neural voice, when one is installed. Nothing is loaded at start-up.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "agent/speech/neural_voice.h"
#include "framework/core/event_sink.h"

namespace halvex::agent {

struct VoiceEngine {
  VoiceEngine(EmitFn emit, std::string espeak_dir) : emit(std::move(emit)), espeak_dir(std::move(espeak_dir)) {}
  EmitFn emit;
  std::string espeak_dir;

  // Installed once at start-up (before any speech); none means the OS voice speaks everything.
  void set_neural_voice(std::shared_ptr<NeuralVoice> voice) {
    std::lock_guard g(mutex_);
    neural_voice_ = std::move(voice);
  }
  std::shared_ptr<NeuralVoice> neural_voice() const {
    std::lock_guard g(mutex_);
    return neural_voice_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<NeuralVoice> neural_voice_;
};

// The `espeak` folder of the resource folder.
std::string espeak_dir(const std::filesystem::path& resource_dir);

}  // namespace halvex::agent
