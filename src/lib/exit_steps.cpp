#include "lib/exit_steps.h"

#include "agent/capture.h"
#include "agent/engine.h"
#include "halvexos/sidecar.h"
#include "terminal/terminal_manager.h"

namespace halvex {

void run_exit_steps(const AppContext& app) {
  if (auto terminals = app.state<terminal::TerminalManager>()) terminal::stop_all_terminals(*terminals);
  if (auto sidecar = app.state<SidecarState>()) kill_sidecar_child(*sidecar);
  if (auto capture = app.state<Capture>()) stop_capture(*capture);
  if (auto engine = app.state<Engine>()) shutdown_engine(*engine);
}

}  // namespace halvex
