#pragma once
// Settings files that the install puts beside the program (the update service, the cloud address,
// the voice services) decide where the application fetches from and what it accepts, so they
// are read only when no one but their owner can change them.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/core/result.h"

namespace halvex {

// The file's text, or nothing when there is no file. When it cannot be trusted or read, the
// error is a phrase to follow its name or "it": "is not a file", "may be changed by other
// users", "is too large" or "can't be read: {reason}".
Result<std::optional<std::string>> read_installed_settings_file(const std::filesystem::path& path, size_t cap);

}  // namespace halvex
