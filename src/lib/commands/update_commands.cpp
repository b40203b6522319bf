// Application updates: the check, and the install that clears the way and restarts.
#include "halvexos/sidecar.h"
#include "lib/commands/commands.h"
#include "lib/exit_steps.h"
#include "lib/product.h"
#include "terminal/terminal_manager.h"

namespace halvex::commands {
namespace {

Result<updater::Updater> build_updater(const updater::UpdateSettings& settings, const std::string& version) {
  auto built = updater::Updater::build(settings, version);
  if (!built) return fail("Updater unavailable: " + built.error());
  return built;
}

}  // namespace

Result<updater::UpdateSettings> configured_update_settings(const AppContext& app) {
  auto installed = updater::read_installed_settings(app.resource_dir());
  if (!installed) return fail("Updater unavailable: " + installed.error());
  if (*installed) return **installed;
  return updater::UpdateSettings{kUpdateEndpoint, kUpdatePublicKey};
}

Result<updater::UpdateInfo> check_for_updates_with(const updater::UpdateSettings& settings,
                                                   const std::string& current_version) {
  auto updater = build_updater(settings, current_version);
  if (!updater) return fail(updater.error());
  auto offer = updater->check();
  if (!offer) return fail("Couldn't check for updates: " + offer.error());
  updater::UpdateInfo info{.current_version = current_version};
  if (*offer) {
    info.available = true;
    info.latest_version = (*offer)->version;
    info.notes = (*offer)->notes;
  }
  return info;
}

Result<void> install_update_with(const AppContext& app, const UpdateTarget& target) {
  auto updater = build_updater(target.settings, target.current_version);
  if (!updater) return fail(updater.error());
  auto offer = updater->check();
  if (!offer) return fail("Couldn't check for updates: " + offer.error());
  if (!*offer) return fail("No update is available.");

  // The package is fetched and verified while everything still runs, so a failed download or a
  // bad signature costs the user none of their sessions.
  auto package = updater->download_verified(**offer, target.program);
  if (!package) return fail("Update failed to install: " + package.error());

  if (auto terminals = app.state<terminal::TerminalManager>()) terminal::stop_all_terminals(*terminals);
  if (auto sidecar = app.state<halvexos::SidecarState>()) halvexos::shutdown_sidecar(*sidecar);

  if (auto installed = updater::install_program(*package); !installed)
    return fail("Update failed to install: " + installed.error());
  if (auto restarted = target.restart(); !restarted)
    return fail("The update is installed, but Halvex Desktop couldn't restart: " + restarted.error());
  return {};
}

Result<updater::UpdateInfo> check_for_updates(const AppContext& app) {
  auto settings = configured_update_settings(app);
  if (!settings) return fail(settings.error());
  return check_for_updates_with(*settings, kAppVersion);
}

Result<void> install_update(const AppContext& app) {
  auto settings = configured_update_settings(app);
  if (!settings) return fail(settings.error());
  auto program = updater::running_program();
  if (!program) return fail("Updater unavailable: " + program.error());
  UpdateTarget target{*settings, kAppVersion, *program, [app, path = *program]() -> Result<void> {
                        // The rest of the exit steps (the microphone, the speech engine) before
                        // the new program takes this process over.
                        run_exit_steps(app);
                        return updater::exec_program(path);
                      }};
  return install_update_with(app, target);
}

}  // namespace halvex::commands
