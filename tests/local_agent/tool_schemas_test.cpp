/*
 * Fixes the list of tools each mode offers and how execute_tool answers wrong names, arguments and
 * folders. The schema checks pick tools by position, so the order of the list matters as much as
 * its contents: Planning gets the first six, and the other modes get the same six followed by four
 * more. The execution checks go through run_tool with full access and expect a failure text each
 * time.
 */
#include "tool_test_support.h"

namespace halvex::local_agent {
namespace {

using namespace testing;

std::vector<std::string> names_of(const nlohmann::ordered_json& tools) {
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t["function"]["name"]);
  return names;
}

TEST(ToolSchemas, PlanningOffersTheSixLookingToolsAndTheOthersAllTen) {
  // Later tests rely on this order: index 1 is Read, 2 is List, 4 is GitStatus, 5 is GitDiff and 9
  // is Shell. A new tool placed in the middle shifts them.
  const std::vector<std::string> looking{"TaskFailed", "Read", "List", "Search", "GitStatus", "GitDiff"};
  std::vector<std::string> all = looking;
  all.insert(all.end(), {"Write", "Edit", "Delete", "Shell"});
  EXPECT_EQ(names_of(build_tool_schemas(AgentMode::Planning)), looking);
  EXPECT_EQ(names_of(build_tool_schemas(AgentMode::Restricted)), all);
  EXPECT_EQ(names_of(build_tool_schemas(AgentMode::Full)), all);
}

TEST(ToolSchemas, EachToolIsAFunctionWithTypedParameters) {
  const auto tools = build_tool_schemas(AgentMode::Full);
  for (const auto& t : tools) {
    EXPECT_EQ(t["type"], "function");
    EXPECT_EQ(t["function"]["parameters"]["type"], "object");
    // Every required parameter is one the tool describes.
    for (const auto& r : t["function"]["parameters"].value("required", nlohmann::ordered_json::array()))
      EXPECT_TRUE(t["function"]["parameters"]["properties"].contains(r)) << t["function"]["name"] << " " << r;
  }
  const auto& read = tools[1]["function"]["parameters"];
  // Ordered JSON compares members in sequence, so this fixes the order of the keys as well as
  // their values.
  EXPECT_EQ(read["properties"]["max_lines"],
            nlohmann::ordered_json::parse(
                R"({"type":"integer","minimum":1,"maximum":300,)"
                R"("description":"Maximum lines to read (default 200); a character cap may return fewer"})"));
  EXPECT_EQ(read["required"], nlohmann::ordered_json::array({"file_path"}));
  EXPECT_EQ(tools[2]["function"]["parameters"]["properties"]["path"]["description"],
            "Folder relative to the project folder; \".\" for the root");
  const auto& status = tools[4]["function"]["parameters"];
  // A tool without parameters still carries an empty properties object, so the type check above
  // holds for it too.
  EXPECT_EQ(status, nlohmann::ordered_json::parse(R"({"type":"object","properties":{}})"));
  // GitDiff requires nothing, and then the key is left out instead of holding an empty list.
  EXPECT_FALSE(tools[5]["function"]["parameters"].contains("required"));
}

TEST(ToolSchemas, ShellDescribesWhatTheModeAllows) {
  EXPECT_EQ(build_tool_schemas(AgentMode::Full)[9]["function"]["description"],
            "Run a shell command in the project folder and return its output.");
  EXPECT_EQ(build_tool_schemas(AgentMode::Restricted)[9]["function"]["description"],
            "Run ONE build, test, lint or read-only git command in the project folder and return its output. "
            "Chaining, pipes and redirection are refused.");
}

TEST(ExecuteTool, NamesMatchExactly) {
  TempTree tree;
  tree.write("a.txt", "a\n");
  // TaskFailed is in the offered list, yet execute_tool doesn't run it and answers as for an
  // unknown name. Case counts, and an empty name is quoted as it stands.
  for (std::string name : {"read", "READ", "TaskFailed", "Bash", ""})
    EXPECT_EQ(run_tool(tree.str(), name, {{"file_path", "a.txt"}}), failure("There is no tool called `" + name + "`."))
        << name;
  // Arguments of the wrong shape read as empty values, never as a crash.
  EXPECT_EQ(run_tool(tree.str(), "Read", json::array({1, 2})), failure("`` is a folder \u2014 use List."));
  // The number is not turned into the text 7; it counts as a missing path.
  EXPECT_EQ(run_tool(tree.str(), "Write", {{"file_path", 7}}), failure("Write needs a file_path."));
}

TEST(ExecuteTool, ARelativeProjectFolderIsNeverTakenFromTheCurrentFolder) {
  // The single dot does exist as a folder, so a check for existence alone would accept it. The
  // arguments hold a value for each of the tools tried, which leaves the folder as the only reason
  // to fail.
  for (std::string folder : {"", ".", "project"})
    for (std::string tool : {"Read", "List", "Search", "GitStatus", "Write", "Shell"})
      EXPECT_EQ(run_tool(folder, tool, {{"file_path", "x"}, {"path", "."}, {"pattern", "x"}, {"command", "true"}}),
                failure("That project folder no longer exists."))
          << tool << " in '" << folder << "'";
}

}  // namespace
}  // namespace halvex::local_agent
