#pragma once
// Name rules shared by the project listing, the save and the scan: extensions, case folding for
// sorting and tallies, and the temporary name a save writes first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvex::project {

// The part of a file name after its last "."; none when the name has no "." or its only "." is
// the first character (".env"). "notes." has an empty extension.
std::optional<std::string_view> file_extension(std::string_view name);

// Full Unicode lower-case mapping in the root locale (never the user's locale), UTF-8 in and out.
std::string lower_case(std::string_view utf8);

// The sibling a save writes before its rename: "notes.md" -> "notes.md.<ns>.halvex-tmp",
// "Makefile" -> "Makefile..<ns>.halvex-tmp".
std::string temp_sibling_name(std::string_view name, uint64_t nanoseconds);

// Whole nanoseconds since 1970-01-01 UTC on the wall clock; 0 when the clock reads earlier.
uint64_t wall_clock_nanoseconds();

}  // namespace halvex::project
