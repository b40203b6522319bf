#include "thread/allowed_tools.h"

namespace halvex::thread {

std::vector<std::string> build_allowed_tools() {
  std::vector<std::string> rules;
  rules.reserve(kAllowedCommandPrefixes.size());
  for (auto prefix : kAllowedCommandPrefixes) rules.push_back("Bash(" + std::string(prefix) + ":*)");
  return rules;
}

}  // namespace halvex::thread
