#pragma once
// Keeps the coding CLI's user file ~/.claude.json parseable: a file that parses is backed up; one
// that does not is kept aside, then cut back to its first JSON value or restored from the last
// good backup. The user file and its copies never become readable by more people than before.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "framework/core/result.h"

namespace halvex::cli {

// Writes `bytes` to "<path>.halvex-tmp" with permission bits `mode`, then renames it over `path`.
Result<void> write_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Whether `bytes` hold exactly one JSON document, surrounded by JSON white space only.
bool parses_as_one_json_document(std::string_view bytes);

// Runs once at start-up; reports what it did as one line on standard error.
void guard_claude_json();

}  // namespace halvex::cli
