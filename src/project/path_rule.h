#pragma once
// The one rule by which every project-relative path is checked: the answer always lies inside
// the canonical project folder, symbolic links included. A final link is followed on paper even
// when its destination is missing, a NUL byte is refused, and "\" is an ordinary name character.
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace halvex::project {

inline constexpr std::string_view kOutsideProject = "That path is outside the project.";
inline constexpr std::string_view kProjectFolderGone = "That project folder no longer exists.";

struct ProjectPath {
  std::string root;     // the canonical project folder
  std::string path;     // the rule's answer: the canonical target, or root joined with rel when missing
  std::string beneath;  // the same place relative to root and free of links when checked ("" = root)
  bool exists = false;  // a status query that follows links found the target
};

// realpath of the project folder; "That project folder no longer exists." on any failure and for
// a folder that is not absolute.
Result<std::string> canonical_project_root(std::string_view root);

// The rule with everything a caller needs to open the result safely (see safe_open.h).
Result<ProjectPath> resolve_in_project(std::string_view root, std::string_view rel);

// The rule's answer alone: a path inside the canonical project folder, or an error sentence.
Result<std::string> resolve_project_path(std::string_view root, std::string_view rel);

// Component-wise containment: /p/ab is not inside /p/a; a folder is inside itself.
bool is_inside(std::string_view folder, std::string_view path);

// `path` without its leading `base` (when base is a component-wise prefix), as UTF-8 with invalid
// sequences replaced; "" for the base itself. Separators stay "/"; "\" is kept as it is.
std::string relative_slash_path(std::string_view base, std::string_view path);

}  // namespace halvex::project
