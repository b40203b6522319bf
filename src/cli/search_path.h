#pragma once
// The one list of folders in which command-line tools are looked up: the PATH entries, then the
// usual user and system tool folders that exist and are not listed yet. Terminal sessions get the
// same list as their PATH.
#include <string>
#include <vector>

#include "cli/environment.h"

namespace halvex::cli {

// Reads PATH and HOME of `env` on every call; nothing is cached.
std::vector<std::string> cli_search_path(const Environment& env);
inline std::vector<std::string> cli_search_path() { return cli_search_path(Environment::current()); }

}  // namespace halvex::cli
