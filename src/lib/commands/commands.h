#pragma once
// The command wrappers, one per command of the table. Each reads its states and arguments from
// the invoke and settles the responder. Wrappers of subsystems that are not built yet answer
// "{name} is not available yet."
#include "lib/shell_handle.h"

namespace halvex::commands {

using Wrapper = void(const ShellHandle&, InvokeRequest&);

// Answers "<command> is not available yet." for commands whose owners have not landed.
Wrapper not_available;

// Shell (shell_commands.cpp).
Wrapper get_home_dir, path_exists, open_in_vscode, reveal_in_file_manager, get_app_version;

// Projects (project_commands.cpp).
Wrapper project_list_dir, project_read_file, project_write_file, project_brain_scan, project_run_check;

// Git (git_commands.cpp).
Wrapper git_changes, git_status_brief, git_branch, git_overview, git_file_diff, git_stage, git_unstage, git_commit;

// Thread runs (thread_commands.cpp).
Wrapper thread_run, thread_cancel, thread_active, model_proxy_set_upstream;

// HalvexOS sidecar (halvexos_commands.cpp).
Wrapper halvexos_url, halvexos_token, halvexos_resolve_live;

// Terminals (terminal_commands.cpp).
Wrapper terminal_spawn, terminal_write, terminal_resize, terminal_kill, terminal_snapshot, cli_probe,
    claude_sessions_exist;

}  // namespace halvex::commands
