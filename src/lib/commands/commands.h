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

// HalvexOS sidecar (halvexos_commands.cpp).
Wrapper halvexos_url, halvexos_token, halvexos_resolve_live;

}  // namespace halvex::commands
