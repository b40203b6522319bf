/*
 * Builds the list of function definitions offered to the model, as ordered JSON so that members
 * keep the order they are written in. Two small helpers shape a string property and a whole
 * function entry; build_tool_schemas appends one entry after another and returns early for
 * Planning, so a tool's position in that function decides which modes see it. Restricted and Full
 * get the same tool names and differ only in how Shell is described. The schemas describe
 * arguments to the model; nothing here checks a call against them.
 */
#include <optional>
#include <string>
#include <vector>

#include "local_agent/tools.h"

namespace halvex::local_agent {
namespace {

using ordered_json = nlohmann::ordered_json;

// Without a description the property is just {"type": "string"}; the null default keeps an empty
// member out of the schema.
ordered_json text_property(const char* description = nullptr) {
  ordered_json p{{"type", "string"}};
  if (description) p["description"] = description;
  return p;
}

// Wraps one function in the envelope the chat completions API expects. Passing nullopt for
// required leaves that member out altogether, as the tools without a mandatory argument do.
ordered_json tool(const char* name, const char* description, ordered_json properties,
                  std::optional<std::vector<std::string>> required) {
  ordered_json parameters{{"type", "object"}, {"properties", std::move(properties)}};
  if (required) parameters["required"] = *required;
  // Each inner pair starts with a string, which is how the JSON library tells an object from an
  // array in brace lists.
  return {{"type", "function"},
          {"function", {{"name", name}, {"description", description}, {"parameters", std::move(parameters)}}}};
}

}  // namespace

ordered_json build_tool_schemas(AgentMode mode) {
  auto tools = ordered_json::array();
  tools.push_back(tool(
      "TaskFailed",
      "Report that the task cannot be completed because of a concrete blocker after attempting recovery. Call this "
      "alone. Never use it for elapsed time, many tool calls, or repeated polling.",
      {{"reason", text_property("Specific blocker and observed evidence")},
       {"recovery_attempted", text_property("What you tried and why it could not resolve the blocker")}},
      std::vector<std::string>{"reason", "recovery_attempted"}));
  tools.push_back(tool(
      "Read",
      "Read a page of a text file. Returns total lines and a cursor for the next page; use that cursor to continue "
      "instead of repeating the same read.",
      {{"file_path", text_property("Path relative to the project folder")},
       {"start_line",
        {{"type", "integer"}, {"minimum", 1}, {"description", "First line to read (1-based; default 1)"}}},
       {"max_lines",
        {{"type", "integer"},
         {"minimum", 1},
         {"maximum", 300},
         {"description", "Maximum lines to read (default 200); a character cap may return fewer"}}},
       {"start_column",
        {{"type", "integer"},
         {"minimum", 1},
         {"description",
          "Character position in start_line (1-based; default 1). Use the returned cursor when a long line spans "
          "pages."}}}},
      std::vector<std::string>{"file_path"}));
  tools.push_back(tool("List", "List the entries of a folder in the project.",
                       {{"path", text_property("Folder relative to the project folder; \".\" for the root")}},
                       std::vector<std::string>{"path"}));
  tools.push_back(tool("Search", "Find files whose name or contents contain some text.",
                       {{"pattern", text_property("Text to look for (case-insensitive)")},
                        {"path", text_property("File or folder to search in; defaults to the project root")}},
                       std::vector<std::string>{"pattern"}));
  // The explicit empty object matters: a default JSON value would be null, and "properties" has to
  // be an object in JSON Schema even for a tool without arguments.
  tools.push_back(tool("GitStatus",
                       "Show which files in the project have been added, changed or deleted, and on which branch.",
                       ordered_json::object(), std::nullopt));
  tools.push_back(tool(
      "GitDiff",
      "Show the unified diff of the project's uncommitted changes \u2014 what you (or the person) actually changed.",
      {{"file_path", text_property("Limit the diff to one file; omit for every change")},
       {"staged",
        {{"type", "boolean"}, {"description", "Diff what is staged for commit instead of the working tree"}}}},
      std::nullopt));
  // Planning stops here, with no tool that writes a file or takes a shell command. An entry added
  // below this line is withheld from Planning; one added above it is offered in every mode.
  if (mode == AgentMode::Planning) return tools;

  tools.push_back(tool("Write", "Create a file, or replace its entire contents.",
                       {{"file_path", text_property()}, {"content", text_property()}},
                       std::vector<std::string>{"file_path", "content"}));
  // replace_all is left out of the required list, so the exactly-once rule holds unless the model
  // opts out of it.
  tools.push_back(tool("Edit",
                       "Replace an exact snippet in a file. The snippet must appear exactly once unless replace_all is "
                       "true.",
                       {{"file_path", text_property()},
                        {"old_string", text_property("Text to replace, copied exactly from the file")},
                        {"new_string", text_property("Replacement text")},
                        {"replace_all", {{"type", "boolean"}}}},
                       std::vector<std::string>{"file_path", "old_string", "new_string"}));
  tools.push_back(tool(
      "Delete", "Delete one file from the project. Only use this when the task calls for the file to be gone.",
      {{"file_path", text_property("Path relative to the project folder")}}, std::vector<std::string>{"file_path"}));
  // The Restricted wording has to stay in step with check_shell_command in shell_guard.h, or the
  // model will be told it may run commands that are then refused.
  tools.push_back(tool("Shell",
                       mode == AgentMode::Full
                           ? "Run a shell command in the project folder and return its output."
                           : "Run ONE build, test, lint or read-only git command in the project folder and return its "
                             "output. Chaining, pipes and redirection are refused.",
                       {{"command", text_property()}}, std::vector<std::string>{"command"}));
  return tools;
}

}  // namespace halvex::local_agent
