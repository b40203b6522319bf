#pragma once
// The bodies of the commands that need more than a core call: each takes its typed arguments
// (see command_binder.h) and returns its answer. The table in command_table.cpp binds them, and
// the core functions that need nothing more, to their names and argument keys.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_config.h"
#include "agent/chat/director.h"
#include "framework/core/app_context.h"
#include "framework/core/result.h"
#include "local_inference/model_options.h"
#include "updater/updater.h"
#include "voice/channel.h"
#include "voice/launch.h"

namespace halvex {
class GlobalShortcuts;
namespace agent {
struct Agent;
struct Capture;
struct Engine;
struct KokoroStatus;
struct SpeechModelList;
struct ReplyHost;
}  // namespace agent
namespace halvexos {
struct SidecarState;
}
namespace thread {
class ThreadRuns;
struct ThreadRunArgs;
}  // namespace thread
namespace terminal {
class TerminalManager;
}
}  // namespace halvex

namespace halvex::commands {

// Shell (shell_commands.cpp).
std::string get_home_dir();
bool path_exists(const std::string& path);
Result<void> open_in_vscode(const std::string& path);
Result<void> reveal_in_file_manager(const std::string& path);
std::string get_app_version();

// Snip files (snip_commands.cpp).
Result<std::string> snip_save_png(const AppContext& app, const std::string& data_url);
void snip_read_clipboard_png(const AppContext& app, InvokeRequest& request);
void snip_save_clipboard_image(const AppContext& app, InvokeRequest& request);

// Git (git_commands.cpp): file names pass the project path rule first.
Result<std::string> git_file_diff(const std::string& path, const std::string& file, bool staged, bool untracked);
Result<void> git_stage(const std::string& path, const std::vector<std::string>& files);
Result<void> git_unstage(const std::string& path, const std::vector<std::string>& files);

// Thread runs and the model proxy (thread_commands.cpp).
Result<void> thread_run(const AppContext& app, std::shared_ptr<thread::ThreadRuns> runs, thread::ThreadRunArgs args);
bool thread_cancel(std::shared_ptr<thread::ThreadRuns> runs, const std::string& run_id);
std::vector<std::string> thread_active(std::shared_ptr<thread::ThreadRuns> runs);
void model_proxy_set_upstream(const std::string& upstream);

// AI machines' model servers (local_inference_commands.cpp).
Result<std::string> local_complete(std::string endpoint, std::string model, std::string system, std::string prompt,
                                   std::optional<uint64_t> max_tokens, std::optional<std::string> token,
                                   std::optional<local_inference::ModelOptions> model_options);
Result<ordered_json> local_models(const std::string& endpoint, std::optional<std::string> token);

// HalvexOS sidecar (halvexos_commands.cpp).
std::string halvexos_url(std::shared_ptr<halvexos::SidecarState> state);
std::string halvexos_token(std::shared_ptr<halvexos::SidecarState> state);
std::string halvexos_resolve_live(std::shared_ptr<halvexos::SidecarState> state);

// Usage statistics from the claude CLI's session logs (usage_commands.cpp).
ordered_json usage_collect(const AppContext& app, std::optional<uint32_t> window_days);

// The voice agent (agent_commands.cpp).
agent::AgentConfig agent_get_config(std::shared_ptr<agent::Agent> agent);
void agent_set_config(const AppContext& app, InvokeRequest& request);
void agent_stop_listening(std::shared_ptr<agent::Capture> capture);
void agent_cancel(const AppContext& app, std::shared_ptr<agent::Capture> capture, std::shared_ptr<agent::Agent> agent);
void agent_send_text(const AppContext& app, std::shared_ptr<agent::Agent> agent, const std::string& text);
void agent_reset(std::shared_ptr<agent::Agent> agent);
void agent_stop_capture(const AppContext& app, std::shared_ptr<agent::Capture> capture,
                        std::shared_ptr<agent::Agent> agent);
void agent_shutdown(const AppContext& app);
Result<void> agent_set_hotkey(std::shared_ptr<GlobalShortcuts> shortcuts, std::optional<std::string> accelerator);
void agent_set_director_route(std::shared_ptr<agent::Agent> agent, bool on);
void agent_say(const AppContext& app, std::shared_ptr<agent::Agent> agent, const std::string& text);
Result<agent::DirectorReply> agent_director_turn(const AppContext& app, std::shared_ptr<agent::Agent> agent,
                                                 agent::DirectorInput input);
Result<void> agent_preview_voice(const AppContext& app, const std::string& voice, std::optional<double> speed);
Result<void> agent_start_listening(const AppContext& app, std::shared_ptr<agent::Capture> capture,
                                   std::shared_ptr<agent::Agent> agent);
// A chat reply's surroundings in the running application (also used by the transcriber).
agent::ReplyHost voice_reply_host(const AppContext& app, std::shared_ptr<agent::Agent> agent);
// Speech and voice models and the transcription engine.
Result<std::string> agent_prepare(const AppContext& app, std::shared_ptr<agent::Engine> engine);
Result<agent::SpeechModelList> agent_list_models(const AppContext& app);
Result<void> agent_download_model(const AppContext& app, const std::string& id);
agent::KokoroStatus agent_kokoro_status(const AppContext& app);
Result<void> agent_download_kokoro(const AppContext& app);
Result<uint64_t> agent_delete_kokoro(const AppContext& app);
// The global shortcut's handler: "agent://hotkey" with "pressed" or "released".
void emit_hotkey_event(const AppContext& app, bool pressed);
// Application updates (update_commands.cpp).
struct UpdateTarget {
  updater::UpdateSettings settings;
  std::string current_version;
  std::filesystem::path program;          // the installed program the package replaces
  std::function<Result<void>()> restart;  // starts the new program; returns only on failure
};
// The configured settings: the installed application's own file when it has one, else the
// values this program was built with.
Result<updater::UpdateSettings> configured_update_settings(const AppContext& app);
Result<updater::UpdateInfo> check_for_updates_with(const updater::UpdateSettings& settings,
                                                   const std::string& current_version);
Result<void> install_update_with(const AppContext& app, const UpdateTarget& target);
Result<updater::UpdateInfo> check_for_updates(const AppContext& app);
Result<void> install_update(const AppContext& app);

// The Halvex Voice application (voice_commands.cpp).
voice::VoiceStatus voice_status();
Result<void> voice_launch();
Result<void> voice_quit();
Result<void> voice_install(const AppContext& app);
Result<void> voice_restart();
Result<void> voice_update(const AppContext& app);
Result<voice::VoiceUpdateInfo> voice_check_update(const AppContext& app);

// Terminals (terminal_commands.cpp).
Result<void> terminal_spawn(const AppContext& app, std::shared_ptr<terminal::TerminalManager> manager, std::string id,
                            std::string cwd, std::optional<std::string> shell,
                            std::optional<std::vector<std::string>> args,
                            std::optional<std::map<std::string, std::string>> env, uint16_t cols, uint16_t rows);
// null, or {"echo": false} when the terminal hid the input as it arrived (line mode, echo off).
Result<ordered_json> terminal_write(std::shared_ptr<terminal::TerminalManager> manager, const std::string& id,
                                    const std::string& data);
Result<void> terminal_resize(std::shared_ptr<terminal::TerminalManager> manager, const std::string& id, uint16_t cols,
                             uint16_t rows);
// The page's widget has taken `length` more of the session's output (its string length).
void terminal_ack(std::shared_ptr<terminal::TerminalManager> manager, const std::string& id, uint64_t length);
void terminal_kill(std::shared_ptr<terminal::TerminalManager> manager, const std::string& id);
Result<std::string> terminal_snapshot(std::shared_ptr<terminal::TerminalManager> manager, const std::string& id,
                                      std::optional<uint16_t> max_rows);
ordered_json cli_probe(const std::vector<std::string>& ids, std::optional<bool> with_version);
std::vector<std::string> claude_sessions_exist(const std::vector<std::string>& ids);

}  // namespace halvex::commands
