#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "framework/core/result.h"

namespace halvex {

// Writes `bytes` to a sibling temporary file (target name + `temp_suffix`), flushes it to disk and
// moves it over `target` in one rename, so readers never see a half-written file. Parent folders
// are created. `mode` sets the new file's permission bits (default 0644 before the umask).
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   std::optional<mode_t> mode = std::nullopt, std::string_view temp_suffix = ".tmp");

// Reads a whole regular file; an error sentence when it cannot.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace halvex
