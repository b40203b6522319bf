#pragma once
// The desktop's own speech programs: `espeak-ng` (text on its standard input; the one shipped in
// the application's espeak folder first, as the speech engine's own program is, else one on the
// search path), else `spd-say`, else silence. Used whenever the neural voice is absent or fails.
#include <optional>
#include <string>

#include "agent/agent_state.h"
#include "framework/core/result.h"

namespace halvex::agent {

// espeak-ng's words per minute: round(clamp(speed, 0.5, 2.0) x 175), so 1.0 is 175.
int espeak_words_per_minute(float speed);

// Speaks the trimmed text and returns when the program ended, or within about 60 ms of `cancel`
// being set (the program is killed; a cancel is no error). `espeak_dir` is the application's
// espeak folder (with the program's data beside it; empty for none); `path_list` is where the
// programs are looked up after it (the process's PATH when absent). Neither program found:
// silent success.
Result<void> speak_with_os_voice(const std::string& text, float speed, const CancelFlag& cancel,
                                 const std::optional<std::string>& path_list = std::nullopt,
                                 const std::string& espeak_dir = {});

}  // namespace halvex::agent
