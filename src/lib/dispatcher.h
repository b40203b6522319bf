#pragma once
// The one command handler: finds a command by its exact name and runs it on the main thread
// (sync) or as a task on the runtime (async).
#include <span>
#include <string_view>

#include "lib/shell_handle.h"

namespace halvex {

enum class CommandMode { Sync, Async };
using CommandFn = void (*)(const ShellHandle&, InvokeRequest&);

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  CommandFn run;  // reads its arguments and settles the responder
};

// The compiled-in table, bucketed by name length (9 to 25 bytes).
std::span<const CommandSpec> command_table();

// Exact, case-sensitive match; nullptr for an unknown name. Allocates nothing.
const CommandSpec* find_command(std::string_view name);

// Returns false when the name is unknown (the bridge then answers "Command {} not found").
bool dispatch_command(const ShellHandle& app, InvokeRequest& request);

}  // namespace halvex
