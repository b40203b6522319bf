#pragma once
// The setup hook: the start-up chores that need the running application, run once on the main
// thread after the windows exist and before any command is handled. Every step deals with its
// own failures (one line on standard error at most) and never stops start-up.
#include <filesystem>
#include <optional>

#include "framework/core/app_context.h"
#include "model_proxy/reservation.h"

namespace halvex {

void setup_app(const AppContext& app, std::optional<model_proxy::ProxyReservation> reservation);

// The steps, in the order setup_app runs them (after cli::guard_claude_json, cli/claude_json_guard.h).
void serve_reserved_proxy(const AppContext& app, std::optional<model_proxy::ProxyReservation> reservation);
void register_sidecar(const AppContext& app);
void register_voice_states(const AppContext& app);
// The neural voice's ONNX Runtime: the copy in the resource folder, else the development build's.
std::filesystem::path onnxruntime_library(const std::filesystem::path& resource_dir);
// The folder of the speech engine `whisper-server`: resources/whisper-bin when it holds the
// program, else the development build's own build of it (in `built`), else resources/whisper-bin
// again, the place a start names when it finds no engine.
std::filesystem::path whisper_server_folder(const std::filesystem::path& resource_dir);
std::filesystem::path whisper_server_folder(const std::filesystem::path& resource_dir,
                                            const std::filesystem::path& built);
// Consumes "voice-relaunch-after-update.flag" in the config folder and starts the voice
// application; an undeletable flag still starts it once per run.
void relaunch_voice_app_if_flagged(const std::optional<std::filesystem::path>& config_dir);

}  // namespace halvex
