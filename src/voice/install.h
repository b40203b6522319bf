#pragma once
// Installing, updating and restarting the Halvex Voice application: the setup program from the
// update channel (checked against its published SHA-256) or the offline copy of the resource
// folder, run silently, then the application started. Progress goes out as plain texts, "done"
// last.
#include <filesystem>
#include <string>

#include "framework/core/result.h"
#include "voice/channel.h"

namespace halvex::voice {

// Where the setup program is downloaded to: a file name in a new private folder (0700) under
// TMPDIR (else /tmp), so nobody else can plant or swap it between its check and its run. Error:
// "Couldn't save the installer: {}".
Result<std::filesystem::path> installer_path();
// Removes the private folder installer_path made for `setup`, with everything in it.
void remove_installer_folder(const std::filesystem::path& setup);

// Runs the setup program with "/S" and waits for it: "Couldn't run the installer: {}" or
// "Installer exited with code {}" (-1 when a signal ended it).
Result<void> run_voice_installer(const std::filesystem::path& setup);

// Downloads, checks and runs the channel's setup program, or the offline copy when the download
// fails; the launch is the caller's.
Result<void> install_voice_app(const VoiceSite& site);

// The commands' bodies: install (or only launch when installed), update, restart.
Result<void> voice_install(const VoiceSite& site);
Result<void> voice_update(const VoiceSite& site);
Result<void> voice_restart();

}  // namespace halvex::voice
