// The sidecar commands: where it is, its session token, and where a live one answers now.
#include "halvexos/sidecar.h"
#include "lib/command_args.h"
#include "lib/commands/commands.h"

namespace halvex::commands {

void halvexos_url(const ShellHandle& app, InvokeRequest& request) {
  auto state = CommandArgs(app, request).state<SidecarState>("state");
  if (!state) return request.responder->reject(state.error());
  request.responder->resolve((*state)->url);
}

void halvexos_token(const ShellHandle& app, InvokeRequest& request) {
  auto state = CommandArgs(app, request).state<SidecarState>("state");
  if (!state) return request.responder->reject(state.error());
  request.responder->resolve((*state)->token);
}

void halvexos_resolve_live(const ShellHandle& app, InvokeRequest& request) {
  auto state = CommandArgs(app, request).state<SidecarState>("state");
  if (!state) return request.responder->reject(state.error());
  request.responder->resolve(resolve_live_sidecar(**state));
}

}  // namespace halvex::commands
