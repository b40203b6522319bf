#pragma once
// Where the voice agent's outside services are: the model download folders with the published
// digests of their files, the Groq service, and the local engine's two ports. The installed
// application may carry its own "voice-services.json" in its resource folder:
//   {"speechModelBaseUrl", "kokoroBaseUrl", "groqBaseUrl", "enginePort", "engineLockPort",
//    "sha256": {file name: digest}}
// (every key optional); without it the product's defaults hold. A digest given there is accepted
// beside the file's published one, never instead of it.
#include <filesystem>
#include <string>

#include "agent/listening/engine.h"
#include "agent/listening/transcribe.h"
#include "agent/models.h"
#include "framework/core/result.h"

namespace halvex::agent {

inline constexpr const char* kVoiceServicesFile = "voice-services.json";

struct VoiceServices {
  ModelSources sources;
  std::string groq_base_url = kDefaultGroqBaseUrl;
  EngineSettings engine;
};

// The defaults when the file does not exist; an unreadable or malformed file is an error naming it.
Result<VoiceServices> read_voice_services(const std::filesystem::path& resource_dir);

}  // namespace halvex::agent
