/*
 * Wraps each shell prefix of the built-in agent's list in a CLI permission rule, as "git status"
 * becomes "Bash(git status:*)".
 */
#include "local_agent/shell_guard.h"
#include "thread/claude_run.h"

namespace halvex::thread {

std::vector<std::string> build_allowed_tools() {
  std::vector<std::string> rules;
  rules.reserve(local_agent::kAllowedCommandPrefixes.size());
  for (auto prefix : local_agent::kAllowedCommandPrefixes) rules.push_back("Bash(" + std::string(prefix) + ":*)");
  return rules;
}

}  // namespace halvex::thread
