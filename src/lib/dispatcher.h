#pragma once
// The one command handler: finds a command by its exact name and runs it on the main thread
// (sync) or as a task on the runtime (async), inside the one catch-all that turns an exception
// into an error answer.
#include <span>
#include <string_view>

#include "framework/core/app_context.h"

namespace halvex {

enum class CommandMode { Sync, Async };
// Whether a command may wait on a child process, the network, a download or a walk of the disk;
// those are never synchronous.
enum class CommandWaits { Quick, MayWait };
using CommandFn = void (*)(const AppContext&, InvokeRequest&);

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  CommandWaits waits;
  CommandFn run;  // reads its arguments and settles the responder
};

// The compiled-in table, bucketed by name length (9 to 25 bytes).
std::span<const CommandSpec> command_table();

// Exact, case-sensitive match; nullptr for an unknown name. Allocates nothing.
const CommandSpec* find_command(std::string_view name);

// Runs one command as its mode says, inside the catch-all: whatever it throws becomes an error
// answer. dispatch_command runs table entries through it.
void run_command(const CommandSpec& spec, const AppContext& app, InvokeRequest& request);

// Returns false when the name is unknown (the bridge then answers "Command {} not found").
bool dispatch_command(const AppContext& app, InvokeRequest& request);

}  // namespace halvex
