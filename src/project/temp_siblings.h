#pragma once
// The temporary siblings a save writes before its rename ("notes.md.<ns>.halvex-tmp"). A save
// holds a lock on its sibling while it writes; one that was killed (kill -9, power loss) leaves
// an unlocked sibling behind, which the next save into the same folder removes.
#include <string_view>

namespace halvex::project {

// Whether `name` has the form of our temporary siblings: "<name>.<digits>.halvex-tmp".
bool is_temp_sibling_name(std::string_view name);

// Removes the temporary siblings in the folder `dirfd` that no save is writing: regular files of
// our naming that nobody holds locked and that were last written more than a few seconds ago.
// Anything else, and anything it cannot check, stays.
void remove_stale_temp_siblings(int dirfd);

}  // namespace halvex::project
