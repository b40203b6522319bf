#pragma once
// The project path rule as the git commands use it: a project-relative name may be handed to git
// only when it names a path inside the project folder, symbolic links included.
#include <string>

#include "framework/core/result.h"

namespace halvex::git {

// The canonical path of `rel` inside the project folder `root` when it exists, else the canonical
// root joined with `rel`. Errors: "That project folder no longer exists.", "That path is outside
// the project." and "Couldn't resolve that path: {}". A NUL anywhere is refused, and a symbolic
// link whose destination is missing is followed and checked, so a dangling link cannot point out.
Result<std::string> resolve_inside_project(const std::string& root, const std::string& rel);

}  // namespace halvex::git
