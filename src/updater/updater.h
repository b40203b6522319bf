#pragma once
// The application's own updater: a manifest ("latest.json") on the update service names the newest
// version, its release notes and, per platform, the package's address and minisign signature. A
// package is the new program file; it is downloaded beside the installed program, verified against
// the configured public key, and only then renamed over it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/core/download.h"
#include "framework/core/result.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace halvex::updater {

using ordered_json = nlohmann::ordered_json;

struct UpdateSettings {
  std::string endpoint;    // the manifest's address
  std::string public_key;  // Base64 of the minisign public-key file
};

// The installed application's own settings file, "update-service.json" in its resource folder
// ({"endpoint", "publicKey"}), when there is one: it belongs to the install like the program file
// itself, so it must not be writable by anyone else. nullopt when the file does not exist.
Result<std::optional<UpdateSettings>> read_installed_settings(const std::filesystem::path& resource_dir);

// The answer of check_for_updates.
struct UpdateInfo {
  bool available = false;
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> notes;
};
ordered_json to_json(const UpdateInfo& info);

struct OfferedUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// This build's entry in the manifest's "platforms" ("linux-x86_64", "linux-aarch64", ...).
std::string_view platform_key();

// Reads a manifest: nullopt when it offers nothing newer than `current` for this platform.
Result<std::optional<OfferedUpdate>> read_manifest(std::string_view text, const Version& current);

class Updater {
 public:
  // Fails when the settings are unusable (no https address, no valid key, a bad version).
  static Result<Updater> build(const UpdateSettings& settings, std::string_view current_version);

  // Asks the update service; nullopt when nothing newer is offered.
  Result<std::optional<OfferedUpdate>> check() const;
  // The offered package, downloaded beside `program` (a flushed, executable sibling) and verified
  // against the configured key, but not yet in place. Fails with the reason otherwise, leaving
  // nothing behind.
  Result<StagedDownload> download_verified(const OfferedUpdate& offer, const std::filesystem::path& program) const;

 private:
  Updater(std::string endpoint, PublicKey key, Version current)
      : endpoint_(std::move(endpoint)), key_(key), current_(std::move(current)) {}
  std::string endpoint_;
  PublicKey key_;
  Version current_;
};

// Moves a verified package over the program in one rename, so a failure at any point leaves the
// installed program as it was. Error: "couldn't replace {program}: {}".
Result<void> install_program(StagedDownload& package);

// The running program's installed path.
Result<std::filesystem::path> running_program();

// Starts `program` in place of this process with the same arguments; returns only on failure.
Result<void> exec_program(const std::filesystem::path& program);

}  // namespace halvex::updater
