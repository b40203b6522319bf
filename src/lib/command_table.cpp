#include <algorithm>
#include <array>

#include "framework/core/runtime.h"
#include "lib/commands/commands.h"
#include "lib/dispatcher.h"

namespace halvex {
namespace {

using enum CommandMode;
namespace c = commands;

// Sorted by name length; `kBuckets` below indexes the start of each length.
constexpr CommandSpec kTable[] = {
    // 9
    {"agent_say", Async, c::not_available},
    {"cli_probe", Async, c::cli_probe},
    {"git_stage", Async, c::git_stage},
    // 10
    {"git_branch", Async, c::git_branch},
    {"git_commit", Async, c::git_commit},
    {"thread_run", Async, c::thread_run},
    {"voice_quit", Sync, c::not_available},
    // 11
    {"agent_reset", Sync, c::not_available},
    {"git_changes", Async, c::git_changes},
    {"git_unstage", Async, c::git_unstage},
    {"path_exists", Sync, c::path_exists},
    // 12
    {"agent_cancel", Sync, c::not_available},
    {"bridge_write", Sync, c::not_available},
    {"get_home_dir", Sync, c::get_home_dir},
    {"git_overview", Async, c::git_overview},
    {"halvexos_url", Sync, c::halvexos_url},
    {"local_models", Async, c::not_available},
    {"relay_status", Async, c::not_available},
    {"voice_launch", Sync, c::not_available},
    {"voice_status", Sync, c::not_available},
    {"voice_update", Async, c::not_available},
    // 13
    {"agent_prepare", Async, c::not_available},
    {"git_file_diff", Async, c::git_file_diff},
    {"snip_save_png", Async, c::not_available},
    {"terminal_kill", Sync, c::terminal_kill},
    {"thread_active", Sync, c::thread_active},
    {"thread_cancel", Sync, c::thread_cancel},
    {"usage_collect", Sync, c::not_available},
    {"voice_install", Async, c::not_available},
    {"voice_restart", Async, c::not_available},
    // 14
    {"agent_shutdown", Sync, c::not_available},
    {"halvexos_token", Sync, c::halvexos_token},
    {"install_update", Async, c::not_available},
    {"local_complete", Async, c::not_available},
    {"open_in_vscode", Sync, c::open_in_vscode},
    {"terminal_spawn", Sync, c::terminal_spawn},
    {"terminal_write", Sync, c::terminal_write},
    // 15
    {"agent_send_text", Sync, c::not_available},
    {"get_app_version", Sync, c::get_app_version},
    {"relay_configure", Sync, c::not_available},
    {"terminal_resize", Sync, c::terminal_resize},
    // 16
    {"agent_get_config", Sync, c::not_available},
    {"agent_set_config", Sync, c::not_available},
    {"agent_set_hotkey", Sync, c::not_available},
    {"git_status_brief", Async, c::git_status_brief},
    {"project_list_dir", Async, c::project_list_dir},
    // 17
    {"agent_list_models", Sync, c::not_available},
    {"check_for_updates", Async, c::not_available},
    {"project_read_file", Async, c::project_read_file},
    {"project_run_check", Async, c::project_run_check},
    {"terminal_snapshot", Sync, c::terminal_snapshot},
    // 18
    {"agent_stop_capture", Sync, c::not_available},
    {"project_brain_scan", Async, c::project_brain_scan},
    {"project_write_file", Async, c::project_write_file},
    {"voice_check_update", Async, c::not_available},
    // 19
    {"agent_delete_kokoro", Sync, c::not_available},
    {"agent_director_turn", Async, c::not_available},
    {"agent_kokoro_status", Sync, c::not_available},
    {"agent_preview_voice", Sync, c::not_available},
    // 20
    {"agent_download_model", Sync, c::not_available},
    {"agent_stop_listening", Sync, c::not_available},
    // 21
    {"agent_download_kokoro", Sync, c::not_available},
    {"agent_start_listening", Async, c::not_available},
    {"claude_sessions_exist", Sync, c::claude_sessions_exist},
    {"halvexos_resolve_live", Async, c::halvexos_resolve_live},
    {"relay_install_clients", Async, c::not_available},
    // 22
    {"reveal_in_file_manager", Sync, c::reveal_in_file_manager},
    // 23
    {"snip_read_clipboard_png", Async, c::not_available},
    // 24
    {"agent_set_director_route", Sync, c::not_available},
    {"model_proxy_set_upstream", Sync, c::model_proxy_set_upstream},
    {"relay_register_workspace", Async, c::not_available},
    // 25
    {"snip_save_clipboard_image", Async, c::not_available},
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
  if (std::size(kTable) != 72) return false;
  for (size_t i = 1; i < std::size(kTable); ++i) {
    if (kTable[i - 1].name.size() > kTable[i].name.size()) return false;
    if (kTable[i - 1].name.size() == kTable[i].name.size() && !(kTable[i - 1].name < kTable[i].name)) return false;
  }
  for (const auto& spec : kTable)
    if (spec.name.size() < kMinLength || spec.name.size() > kMaxLength) return false;
  return true;
}
static_assert(table_is_sound(), "the command table must hold 72 unique names of 9 to 25 bytes, sorted by length");

}  // namespace

std::span<const CommandSpec> command_table() { return kTable; }

const CommandSpec* find_command(std::string_view name) {
  if (name.size() < kMinLength || name.size() > kMaxLength) return nullptr;
  size_t begin = kBuckets[name.size() - kMinLength], end = kBuckets[name.size() - kMinLength + 1];
  for (size_t i = begin; i < end; ++i)
    if (kTable[i].name == name) return &kTable[i];
  return nullptr;
}

bool dispatch_command(const ShellHandle& app, InvokeRequest& request) {
  const CommandSpec* spec = find_command(request.command);
  if (!spec) return false;
  if (spec->mode == CommandMode::Sync) {
    spec->run(app, request);
    return true;
  }
  // Argument reading and the body both run inside the task; blocking work (git, files, child
  // processes) is the norm for async commands, so they go to the growing blocking pool.
  app.runtime().spawn_blocking([app, request, run = spec->run]() mutable { run(app, request); });
  return true;
}

}  // namespace halvex
