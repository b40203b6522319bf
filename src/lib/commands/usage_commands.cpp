// Usage statistics from the claude CLI's session logs.
#include <cstdlib>

#include "framework/core/app_paths.h"
#include "lib/commands/commands.h"
#include "usage/usage.h"

namespace halvex::commands {

// A first read of a large log tree takes a noticeable moment, so the command runs on the blocking
// pool rather than the main thread; the answer and the state file are what a call on the main
// thread would give, and calls are serialised inside the collection.
ordered_json usage_collect(const AppContext& app, std::optional<uint32_t> window_days) {
  const char* home = std::getenv("HOME");
  auto config_dir = app_config_dir(app.identifier());
  return usage::to_json(usage::collect({.home = home ? std::optional<std::string>(home) : std::nullopt,
                                        .config_dir = config_dir ? std::optional(*config_dir) : std::nullopt,
                                        .now = usage::now_seconds(),
                                        .window_days = window_days}));
}

}  // namespace halvex::commands
