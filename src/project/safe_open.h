#pragma once
// Opening inside a project folder without a window between check and use. The path rule checks
// names; these calls do the actual I/O relative to a descriptor of the project folder and refuse
// every symbolic link on the way (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or a
// component walk with O_NOFOLLOW where the kernel lacks openat2). A folder swapped for a link
// after the check therefore fails with ELOOP instead of redirecting a read or a write.
//
// Every caller that touches project files (file commands, the coding agent's tools) opens them
// through here with the `ProjectPath` the rule answered, never by re-opening the path text.
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "framework/core/unique_fd.h"

namespace halvex::project {

struct ProjectPath;

using halvex::UniqueFd;

// A descriptor, or the errno of the failing call.
using FdResult = std::expected<UniqueFd, int>;

using halvex::os_error_text;

// True for the errors that mean a link appeared where the checked path had none.
inline bool is_link_refusal(int err) { return err == 40 /*ELOOP*/ || err == 18 /*EXDEV*/; }

// Opens `beneath` (a link-free path relative to `root`, "" for the folder itself) under the
// canonical project folder `root`. O_CLOEXEC is always added.
FdResult open_beneath(const std::string& root, std::string_view beneath, int flags, mode_t mode = 0);
FdResult open_beneath(const ProjectPath& path, int flags, mode_t mode = 0);

// Opens the folder that holds `path`'s final component, creating missing folders on the way
// (mkdirat on each pinned parent); the final component's name is returned beside it.
struct ParentFolder {
  UniqueFd fd;
  std::string name;
};
std::expected<ParentFolder, int> open_parent_creating(const ProjectPath& path);

// How `open_beneath` resolves: the kernel's openat2, or the portable walk. Tests run the path
// rule under both; the walk is chosen by itself when openat2 answers ENOSYS.
enum class BeneathMode { Kernel, Walk };
void set_beneath_mode(BeneathMode mode);

}  // namespace halvex::project
