#pragma once
// Starting the separate Halvex Voice application. On Linux it is found only through
// HALVEX_VOICE_EXE naming an existing file.
#include <filesystem>
#include <optional>

#include "framework/core/result.h"

namespace halvex::voice {

inline constexpr const char* kVoiceRelaunchFlag = "voice-relaunch-after-update.flag";

// The voice application's executable, when HALVEX_VOICE_EXE names an existing regular file.
std::optional<std::filesystem::path> find_voice_app();

// Starts it in the background with "--background"; "Halvex Voice isn't installed yet." or
// "Couldn't launch Halvex Voice: {}" on failure.
Result<void> launch_voice_app();

}  // namespace halvex::voice
