#include "agent/speech/voice_engine.h"

namespace halvex::agent {

std::string espeak_dir(const std::filesystem::path& resource_dir) { return (resource_dir / "espeak").string(); }

}  // namespace halvex::agent
