#include <algorithm>
#include <array>

#include "agent/agent_state.h"
#include "agent/chat/reply.h"
#include "agent/listening/capture.h"
#include "agent/listening/engine.h"
#include "agent/models.h"
#include "framework/core/global_shortcut.h"
#include "framework/core/guard_call.h"
#include "framework/core/runtime.h"
#include "git/git.h"
#include "halvexos/sidecar.h"
#include "lib/command_binder.h"
#include "lib/commands/commands.h"
#include "lib/dispatcher.h"
#include "project/brain_scan.h"
#include "project/check_runner.h"
#include "project/file_access.h"
#include "relay/bridge_file.h"
#include "relay/mcp_clients.h"
#include "relay/relay.h"
#include "terminal/terminal_manager.h"
#include "thread/run_args.h"
#include "thread/thread_runs.h"

namespace halvex {
namespace {

using enum CommandMode;
using enum CommandWaits;
namespace c = commands;

// Each command: its name, how it runs, whether it may wait (on a child process, the network, a
// download or a walk of the disk), and its body bound to its argument keys in order.
// Sorted by name length; `kBuckets` below indexes the start of each length.
constexpr CommandSpec kTable[] = {
    // 9
    {"agent_say", Async, MayWait, bound<c::agent_say, "agent", "text">},
    {"cli_probe", Async, MayWait, bound<c::cli_probe, "ids", "withVersion">},
    {"git_stage", Async, MayWait, bound<c::git_stage, "path", "files">},
    // 10
    {"git_branch", Async, MayWait, bound<git::git_branch, "path">},
    {"git_commit", Async, MayWait, bound<git::git_commit, "path", "message">},
    {"thread_run", Async, MayWait, bound<c::thread_run, "runs", "args">},
    {"voice_quit", Sync, Quick, bound<c::voice_quit>},
    // 11
    {"agent_reset", Sync, Quick, bound<c::agent_reset, "agent">},
    {"git_changes", Async, MayWait, bound<git::git_changes, "path">},
    {"git_unstage", Async, MayWait, bound<c::git_unstage, "path", "files">},
    {"path_exists", Sync, Quick, bound<c::path_exists, "path">},
    // 12
    {"agent_cancel", Sync, Quick, bound<c::agent_cancel, "capture", "agent">},
    {"bridge_write", Sync, Quick, bound<relay::bridge_write, "contents">},
    {"get_home_dir", Sync, Quick, bound<c::get_home_dir>},
    {"git_overview", Async, MayWait, bound<git::git_overview, "path">},
    {"halvexos_url", Sync, Quick, bound<c::halvexos_url, "state">},
    {"local_models", Async, MayWait, bound<c::local_models, "endpoint", "token">},
    {"relay_status", Async, MayWait, bound<relay::relay_status>},
    {"terminal_ack", Sync, Quick, bound<c::terminal_ack, "state", "id", "length">},
    {"voice_launch", Sync, Quick, bound<c::voice_launch>},
    {"voice_status", Sync, Quick, bound<c::voice_status>},
    {"voice_update", Async, MayWait, bound<c::voice_update>},
    // 13
    {"agent_prepare", Async, MayWait, bound<c::agent_prepare, "engine">},
    {"git_file_diff", Async, MayWait, bound<c::git_file_diff, "path", "file", "staged", "untracked">},
    {"snip_save_png", Async, MayWait, bound<c::snip_save_png, "dataUrl">},
    {"terminal_kill", Sync, Quick, bound<c::terminal_kill, "state", "id">},
    {"thread_active", Sync, Quick, bound<c::thread_active, "runs">},
    {"thread_cancel", Sync, Quick, bound<c::thread_cancel, "runs", "runId">},
    {"usage_collect", Async, MayWait, bound<c::usage_collect, "windowDays">},
    {"voice_install", Async, MayWait, bound<c::voice_install>},
    {"voice_restart", Async, MayWait, bound<c::voice_restart>},
    // 14
    {"agent_shutdown", Sync, Quick, bound<c::agent_shutdown>},
    {"halvexos_token", Sync, Quick, bound<c::halvexos_token, "state">},
    {"install_update", Async, MayWait, bound<c::install_update>},
    {"local_complete", Async, MayWait,
     bound<c::local_complete, "endpoint", "model", "system", "prompt", "maxTokens", "token", "modelOptions">},
    {"open_in_vscode", Sync, Quick, bound<c::open_in_vscode, "path">},
    {"terminal_spawn", Sync, Quick,
     bound<c::terminal_spawn, "state", "id", "cwd", "shell", "args", "env", "cols", "rows">},
    {"terminal_write", Sync, Quick, bound<c::terminal_write, "state", "id", "data">},
    // 15
    {"agent_send_text", Sync, Quick, bound<c::agent_send_text, "agent", "text">},
    {"get_app_version", Sync, Quick, bound<c::get_app_version>},
    {"relay_configure", Sync, Quick, bound<relay::relay_configure, "endpoint", "share", "token">},
    {"terminal_resize", Sync, Quick, bound<c::terminal_resize, "state", "id", "cols", "rows">},
    // 16
    {"agent_get_config", Sync, Quick, bound<c::agent_get_config, "agent">},
    {"agent_set_config", Sync, Quick, c::agent_set_config},
    {"agent_set_hotkey", Sync, Quick, bound<c::agent_set_hotkey, "shortcuts", "accelerator">},
    {"git_status_brief", Async, MayWait, bound<git::git_status_brief, "path">},
    {"project_list_dir", Async, MayWait, bound<project::project_list_dir, "root", "rel">},
    // 17
    {"agent_list_models", Sync, Quick, bound<c::agent_list_models>},
    {"check_for_updates", Async, MayWait, bound<c::check_for_updates>},
    {"project_read_file", Async, MayWait, bound<project::project_read_file, "root", "rel">},
    {"project_run_check", Async, MayWait, bound<project::project_run_check, "cwd", "command", "timeoutSecs">},
    // Off the main thread: it may wait (a bounded time) for a screen another thread updates.
    {"terminal_snapshot", Async, MayWait, bound<c::terminal_snapshot, "state", "id", "maxRows">},
    // 18
    {"agent_stop_capture", Sync, Quick, bound<c::agent_stop_capture, "capture", "agent">},
    {"project_brain_scan", Async, MayWait, bound<project::project_brain_scan, "root">},
    {"project_write_file", Async, MayWait, bound<project::project_write_file, "root", "rel", "contents">},
    {"voice_check_update", Async, MayWait, bound<c::voice_check_update>},
    // 19
    {"agent_delete_kokoro", Async, MayWait, bound<c::agent_delete_kokoro>},
    {"agent_director_turn", Async, MayWait, bound<c::agent_director_turn, "agent", "input">},
    {"agent_kokoro_status", Sync, Quick, bound<c::agent_kokoro_status>},
    {"agent_preview_voice", Sync, Quick, bound<c::agent_preview_voice, "voice", "speed">},
    // 20
    {"agent_download_model", Sync, Quick, bound<c::agent_download_model, "id">},
    {"agent_stop_listening", Sync, Quick, bound<c::agent_stop_listening, "capture">},
    // 21
    {"agent_download_kokoro", Sync, Quick, bound<c::agent_download_kokoro>},
    {"agent_start_listening", Async, MayWait, bound<c::agent_start_listening, "capture", "agent">},
    {"claude_sessions_exist", Sync, Quick, bound<c::claude_sessions_exist, "ids">},
    {"halvexos_resolve_live", Async, MayWait, bound<c::halvexos_resolve_live, "state">},
    {"relay_install_clients", Async, MayWait, bound<relay::relay_install_clients>},
    // 22
    {"reveal_in_file_manager", Sync, Quick, bound<c::reveal_in_file_manager, "path">},
    // 23
    {"snip_read_clipboard_png", Async, MayWait, c::snip_read_clipboard_png},
    // 24
    {"agent_set_director_route", Sync, Quick, bound<c::agent_set_director_route, "agent", "on">},
    {"model_proxy_set_upstream", Sync, Quick, bound<c::model_proxy_set_upstream, "upstream">},
    {"relay_register_workspace", Async, MayWait,
     bound<relay::relay_register_workspace, "id", "name", "path", "provider">},
    // 25
    {"snip_save_clipboard_image", Async, MayWait, c::snip_save_clipboard_image},
};

constexpr size_t kMinLength = 9, kMaxLength = 25;

// kBuckets[len - 9] .. kBuckets[len - 8] is the range of names of length len.
constexpr auto kBuckets = [] {
  std::array<size_t, kMaxLength - kMinLength + 2> b{};
  for (size_t len = kMinLength; len <= kMaxLength + 1; ++len) {
    size_t i = 0;
    while (i < std::size(kTable) && kTable[i].name.size() < len) ++i;
    b[len - kMinLength] = i;
  }
  return b;
}();

constexpr bool table_is_sound() {
  if (std::size(kTable) != 73) return false;
  for (size_t i = 1; i < std::size(kTable); ++i) {
    if (kTable[i - 1].name.size() > kTable[i].name.size()) return false;
    if (kTable[i - 1].name.size() == kTable[i].name.size() && !(kTable[i - 1].name < kTable[i].name)) return false;
  }
  for (const auto& spec : kTable) {
    if (spec.name.size() < kMinLength || spec.name.size() > kMaxLength) return false;
    // A command that may wait never runs on the main thread.
    if (spec.waits == MayWait && spec.mode == Sync) return false;
  }
  return true;
}
static_assert(table_is_sound(),
              "the command table must hold 73 unique names of 9 to 25 bytes, sorted by length, and no waiting command "
              "may be synchronous");

}  // namespace

std::span<const CommandSpec> command_table() { return kTable; }

const CommandSpec* find_command(std::string_view name) {
  if (name.size() < kMinLength || name.size() > kMaxLength) return nullptr;
  size_t begin = kBuckets[name.size() - kMinLength], end = kBuckets[name.size() - kMinLength + 1];
  for (size_t i = begin; i < end; ++i)
    if (kTable[i].name == name) return &kTable[i];
  return nullptr;
}

void run_command(const CommandSpec& spec, const AppContext& app, InvokeRequest& request) {
  if (spec.mode == CommandMode::Sync) return answer_failures(request, [&] { spec.run(app, request); });
  // Argument reading and the body both run inside the task; blocking work (git, files, child
  // processes) is the norm for async commands, so they go to the growing blocking pool.
  app.runtime().spawn_blocking(
      [app, request, run = spec.run]() mutable { answer_failures(request, [&] { run(app, request); }); });
}

bool dispatch_command(const AppContext& app, InvokeRequest& request) {
  const CommandSpec* spec = find_command(request.command);
  if (!spec) return false;
  run_command(*spec, app, request);
  return true;
}

}  // namespace halvex
