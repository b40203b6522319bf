#pragma once
// Which remembered `claude` conversations can still be resumed: those whose log file exists in
// one of the sub-folders of ~/.claude/projects. Only file names are tested; logs are never read.
#include <string>
#include <vector>

#include "cli/environment.h"

namespace halvex::cli {

// A session id is 36 bytes of hexadecimal digits and "-" (the dashes may stand anywhere).
bool is_claude_session_id(std::string_view id);

// The ids (in the order asked, repeats kept) that have a log. Never fails: a missing home or
// projects folder, or no valid id, gives an empty list. The projects folder is listed once and
// only when at least one id is valid.
std::vector<std::string> claude_sessions_exist(const std::vector<std::string>& ids,
                                               const Environment& env = Environment::current());

}  // namespace halvex::cli
