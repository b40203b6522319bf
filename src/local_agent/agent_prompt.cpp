/*
 * Turns a project folder, a mode and an earlier conversation into the text and messages a run
 * starts from. build_system_prompt collects sentences to suit the mode, joins them with newlines
 * and ends with a listing of the folder read from disk at that moment. opening_messages puts a
 * finished system prompt at the head of the list, followed by a fixed assistant line, the history
 * and the task, and hands back where the task landed. Nothing is kept between calls, so a prompt
 * built earlier does not follow later changes in the folder.
 */
#include "local_agent/agent_prompt.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "framework/core/text.h"
#include "local_agent/tool_text.h"

namespace halvex::local_agent {

// The header declares both nudges extern; without that declaration in view these const pointers
// would have internal linkage and other files could not link to them. The text states as fact that
// no tool call of the cut-off reply ran, so it only suits a caller that has dropped them all.
const char* const kOutputLimitNudge =
    "Your last response reached the per-response output limit. None of its tool calls were executed. "
    "Continue the original task from the last confirmed tool results. Keep your reasoning brief and take "
    "one small next action: page through files with Read and make small exact Edit calls instead of a "
    "whole-file Write. Reissue any needed tool call in full; do not continue incomplete JSON. Do not claim "
    "the task is complete unless the work and checks have actually finished.";

const char* const kRepeatedActionNudge =
    "Recent tool calls repeated the same actions and results. Review what you already learned and try a "
    "different approach if you are stuck. If you are intentionally waiting or polling, continue as needed. "
    "There is no time or tool-call limit. Only use TaskFailed for a concrete blocker after attempting recovery.";

namespace {

// The listing looks at this many entries at most, however large the folder.
constexpr size_t kListingEntryLimit = 400;
// Applied to folders and files separately, so at most 80 names reach the prompt.
constexpr size_t kListingKeep = 40;

}  // namespace

std::string project_root_listing(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return {};
  std::vector<std::string> folders, files;
  size_t seen = 0;
  while (seen < kListingEntryLimit) {
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Counted before the bulky check, so names that are skipped use up the limit too. readdir
    // promises no order, so in a folder with more than 400 entries it is not settled which ones
    // are looked at.
    ++seen;
    if (bulky_folder_name(name)) continue;
    struct stat st {};
    // stat follows links, so a link to a folder is listed as a folder. When stat fails, as for a
    // link whose target is gone, the name is listed as a file.
    bool is_folder = ::stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (is_folder)
      folders.push_back(utf8_lossy(name) + "/");
    else
      files.push_back(utf8_lossy(name));
  }
  std::string listed;
  for (auto* list : {&folders, &files}) {
    // Sorting comes before the cut, so the 40 names kept are the first in byte order among those
    // seen. The slash on folder names takes part: "a-b/" sorts before "a/".
    std::sort(list->begin(), list->end());
    if (list->size() > kListingKeep) list->resize(kListingKeep);
    for (const auto& name : *list) listed += (listed.empty() ? "" : "\n") + name;
  }
  return listed.empty() ? std::string() : "\n\nThe project root holds:\n" + listed;
}

std::string build_system_prompt(const std::string& folder, AgentMode mode) {
  std::vector<std::string> pieces = {
      "You are Halvex's coding agent, working in the project folder `" + folder + "`.",
      "You have direct access to this project through the Read, List, Search, GitStatus and GitDiff tools. Never "
      "ask the person to paste, upload or attach project files. If a tool cannot read something, report that "
      "specific error instead of claiming you have no file access.",
      "Use your tools to look at the real code before answering \u2014 never guess at what a file contains. Do the "
      "work rather than describing it.",
      "There is no task duration or tool-call limit. Keep working until the task is complete or the person stops "
      "you. When an approach fails, diagnose why and retry differently; repeated reads, waiting or a long task are "
      "not failures. Use TaskFailed only for a concrete blocker you cannot resolve, with evidence and the recovery "
      "you attempted; never because the task is taking too long.",
      "Paths are always relative to the project folder.",
      "Read returns a page with a continuation cursor. To see more, use the returned start_line and start_column; "
      "repeating the same Read only returns the same page. Search can target a file or folder and returns matching "
      "line numbers. Prefer small exact Edit calls over rewriting large files.",
      "GitStatus and GitDiff show what has already changed in this project \u2014 use them to review your own work "
      "before you call it done."};
  if (mode == AgentMode::Planning) {
    pieces.push_back(
        "This run is PLANNING ONLY: you have no way to change the project, and nothing you say will be applied. "
        "Read what you need, then set out the plan you would carry out.");
    pieces.push_back("You cannot run commands in this run.");
  } else {
    pieces.push_back("Read a file before you edit it.");
    pieces.push_back(
        "Edit replaces an exact, unique snippet \u2014 include enough surrounding lines to make it unique. Write "
        "replaces a whole file. Delete removes one.");
    pieces.push_back("Change only what the task needs. Do not reformat or 'tidy' unrelated code.");
    // Only Planning and Full are told apart by name, so what is left gets the restricted wording.
    // It has to agree with what shell_tool enforces for AgentMode::Restricted.
    pieces.push_back(mode == AgentMode::Full
                         ? "Shell runs any command in the project folder. Use it for builds and tests."
                         : "Shell runs ONE plain command in the project folder \u2014 builds, tests, linters and "
                           "read-only git. It refuses chained or piped commands, and anything that could change "
                           "the project outside the files you edit. Run the project's tests or build with it to "
                           "check your own work.");
    pieces.push_back("Shell uses sh.");
  }
  pieces.push_back(
      "When you are finished, stop calling tools and reply to the person in plain language \u2014 what you found or "
      "changed. Follow any output format the task asked for, exactly.");
  std::string prompt;
  for (const auto& piece : pieces) prompt += (prompt.empty() ? "" : "\n") + piece;
  return prompt + project_root_listing(folder);
}

std::pair<std::vector<nlohmann::json>, size_t> opening_messages(
    const std::string& system_prompt, const std::vector<std::pair<std::string, std::string>>& history,
    const std::string& prompt) {
  // compact_if_needed overwrites the content of message 1 with its checkpoint and cuts nothing
  // below index 2, so these two must stay first and in this order.
  std::vector<nlohmann::json> messages = {{{"role", "system"}, {"content", system_prompt}},
                                          {{"role", "assistant"}, {"content", kKeepWorkingLine}}};
  for (const auto& [role, text] : history) {
    // Trimming only decides whether the text is blank; a text that is kept goes in with its white
    // space.
    if (trim_white_space(text).empty()) continue;
    // A role other than "assistant" becomes "user", so the history cannot add a second system
    // message.
    messages.push_back({{"role", role == "assistant" ? "assistant" : "user"}, {"content", text}});
  }
  // Taken before the push, so it is the index the task will get: 2 without history, 5 after three
  // texts that are not blank.
  size_t task_index = messages.size();
  messages.push_back({{"role", "user"}, {"content", prompt}});
  return {std::move(messages), task_index};
}

}  // namespace halvex::local_agent
