// Usage statistics from the claude CLI's session logs.
#include <cstdlib>

#include "framework/core/app_paths.h"
#include "framework/core/runtime.h"
#include "lib/command_args.h"
#include "lib/commands/commands.h"
#include "usage/usage.h"

namespace halvex::commands {

// A first read of a large log tree takes a noticeable moment, so the work runs on the blocking
// pool and the window keeps responding; the answer and the state file are the same, and calls
// are serialised inside the collection.
void usage_collect(const ShellHandle& app, InvokeRequest& request) {
  auto window = CommandArgs(app, request).optional<uint32_t>("windowDays");
  if (!window) return request.responder->reject(window.error());
  app.runtime().spawn_blocking(
      [responder = request.responder, window = *window, identifier = app.config().identifier] {
        const char* home = std::getenv("HOME");
        auto config_dir = app_config_dir(identifier);
        auto rows = usage::collect({.home = home ? std::optional<std::string>(home) : std::nullopt,
                                    .config_dir = config_dir ? std::optional(*config_dir) : std::nullopt,
                                    .now = usage::now_seconds(),
                                    .window_days = window});
        responder->resolve(json(usage::to_json(rows)));
      });
}

}  // namespace halvex::commands
