#include "lib/exit_steps.h"

#include "agent/listening/capture.h"
#include "agent/listening/engine.h"
#include "halvexos/sidecar.h"
#include "terminal/terminal_manager.h"

namespace halvex {

void run_exit_steps(const AppContext& app) {
  if (auto terminals = app.state<terminal::TerminalManager>()) terminal::stop_all_terminals(*terminals);
  if (auto sidecar = app.state<halvexos::SidecarState>()) halvexos::kill_sidecar_child(*sidecar);
  if (auto capture = app.state<agent::Capture>()) agent::stop_capture(*capture);
  if (auto engine = app.state<agent::Engine>()) agent::shutdown_engine(*engine);
}

}  // namespace halvex
