#include <exception>
#include <utility>

#include "local_agent/tool_impl.h"

namespace halvex::local_agent {

ToolOutcome execute_tool(const ToolScope& scope, std::string_view name, const nlohmann::json& arguments) {
  using Tool = ToolOutcome (*)(const ToolScope&, const json&);
  static constexpr std::pair<std::string_view, Tool> kTools[] = {
      {"Read", read_tool},        {"List", list_tool},   {"Search", search_tool}, {"GitStatus", git_status_tool},
      {"GitDiff", git_diff_tool}, {"Write", write_tool}, {"Edit", edit_tool},     {"Delete", delete_tool},
      {"Shell", shell_tool},
  };
  for (const auto& [tool_name, run] : kTools) {
    if (tool_name != name) continue;
    // A relative folder would be taken from wherever the application was started.
    if (!scope.folder.starts_with('/')) return {std::string(project::kProjectFolderGone), true};
    try {
      return run(scope, arguments);
    } catch (const std::exception& e) {
      // Memory exhaustion or a library fault ends this call, never the run.
      return {std::string("The ") + std::string(name) + " tool failed: " + e.what(), true};
    }
  }
  // TaskFailed is the loop's own business and never reaches this point.
  return {"There is no tool called `" + std::string(name) + "`.", true};
}

}  // namespace halvex::local_agent
