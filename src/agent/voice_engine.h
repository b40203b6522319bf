#pragma once
// Speech output: the folder of the bundled `espeak-ng` (phonemes for the neural voice), the
// neural voice once loaded, and the cache of synthesized phrases. Nothing is loaded at start-up.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/core/event_sink.h"

namespace halvex::agent {

struct VoiceEngine {
  VoiceEngine(EmitFn emit, std::string espeak_dir) : emit(std::move(emit)), espeak_dir(std::move(espeak_dir)) {}
  EmitFn emit;
  std::string espeak_dir;
  std::mutex mutex;  // guards everything below
  std::shared_ptr<void> neural_voice;                    // the loaded voice model, when there is one
  std::map<std::string, std::vector<float>> voice_cache;  // phrase -> samples
};

// The `espeak` folder of the resource folder.
std::string espeak_dir(const std::filesystem::path& resource_dir);

}  // namespace halvex::agent
