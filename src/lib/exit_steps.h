#pragma once
// The exit steps, run once after the last window is gone.
#include "framework/core/app_context.h"

namespace halvex {

// Stops, in order, the terminals (their shells and CLIs get their end before anything else
// stops), the sidecar child, the microphone capture and the speech-to-text engine. States that
// are not registered are skipped.
void run_exit_steps(const AppContext& app);

}  // namespace halvex
