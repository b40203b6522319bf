#pragma once
// The per-user folders of the application, computed from the environment at call time.
#include <filesystem>
#include <optional>
#include <string>

#include "framework/core/result.h"

namespace halvex {

std::filesystem::path home_dir();
// $XDG_CONFIG_HOME (else ~/.config) joined with the identifier.
Result<std::filesystem::path> app_config_dir(const std::string& identifier);
// $XDG_DATA_HOME (else ~/.local/share) joined with the identifier.
Result<std::filesystem::path> app_data_dir(const std::string& identifier);
// ~/.cache (or $XDG_CACHE_HOME) joined with the identifier.
std::filesystem::path app_cache_dir(const std::string& identifier);
// XDG_PICTURES_DIR from user-dirs.dirs; no fallback when it is not configured.
std::optional<std::filesystem::path> pictures_dir();
// The folder of the programs and data shipped beside the application: "resources" next to the
// executable when it exists (build trees and tests), else the installed location.
std::filesystem::path resource_dir();

}  // namespace halvex
