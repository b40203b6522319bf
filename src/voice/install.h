#pragma once
// Installing, updating and restarting the Halvex Voice application: the setup program from the
// update channel (checked against its published SHA-256) or the offline copy of the resource
// folder, run silently, then the application started. Progress goes out as plain texts, "done"
// last.
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/core/result.h"
#include "voice/channel.h"

namespace halvex::voice {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Writes the setup program into a new private folder (0700) under TMPDIR (else /tmp), as a file
// only this user can run, created exclusively; answers its path. Nothing is left when it fails.
Result<std::filesystem::path> save_installer(std::string_view bytes);
// Removes the private folder save_installer made for `setup`, with everything in it.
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
