// The sidecar commands: where it is, its session token, and where a live one answers now.
#include "halvexos/sidecar.h"
#include "lib/commands/commands.h"

namespace halvex::commands {

std::string halvexos_url(std::shared_ptr<halvexos::SidecarState> state) { return state->url; }
std::string halvexos_token(std::shared_ptr<halvexos::SidecarState> state) { return state->token; }
std::string halvexos_resolve_live(std::shared_ptr<halvexos::SidecarState> state) {
  return halvexos::resolve_live_sidecar(*state);
}

}  // namespace halvex::commands
