// Write, Edit, Delete and Shell: the tools that change the project or run programs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/core/text.h"
#include "local_agent/shell_guard.h"
#include "local_agent/tool_impl.h"
#include "local_agent/tool_text.h"
#include "project/check_runner.h"
#include "project/file_access.h"

namespace halvex::local_agent {
namespace {

// Write and Edit return this before they read their arguments, so planning mode holds even if the
// model calls a tool it was not offered.
constexpr std::string_view kPlanningNoChange =
    "This run is planning only \u2014 describe the change instead of making it.";
constexpr std::string_view kInsideGitFolder = "That path is inside git's own folder.";

std::string outside() { return std::string(project::kOutsideProject); }

// git's own folder holds hooks and configuration that git runs or obeys (core.fsmonitor,
// diff.external); a file written there would turn a later read-only git call into any program.
bool inside_git_folder(std::string_view beneath) {
  // Compares whole path components at any depth: "src/.git/hooks" is refused at its second
  // component, while ".gitignore" and ".github/x" pass because the match must be exact. When no
  // slash is left, end becomes the size and start moves one past it, which ends the loop.
  size_t start = 0;
  while (start <= beneath.size()) {
    size_t end = beneath.find('/', start);
    if (end == std::string_view::npos) end = beneath.size();
    if (beneath.substr(start, end - start) == ".git") return true;
    start = end + 1;
  }
  return false;
}

// The path rule, then the refusal of git's own folder.
std::expected<project::ProjectPath, std::string> changeable_path(const ToolScope& scope, const std::string& rel) {
  // The git check runs on the path as resolved, not on the text the model sent, so this order must
  // stay. Write, Edit and Delete all get their target here.
  auto target = project::resolve_in_project(scope.folder, rel);
  if (!target) return std::unexpected(target.error());
  if (inside_git_folder(target->beneath)) return std::unexpected(std::string(kInsideGitFolder));
  return target;
}

constexpr std::string_view kTooLargeToEdit = "it is larger than 512 KiB, the most that can be edited here.";
static_assert(project::kMaxReadBytes == 512 * 1024, "the refusal names the read limit");

// The whole text of a file that must be valid UTF-8, or the reason it cannot be read. An edit holds
// the file in memory twice over, so it reads no more than a project file may be read: a file that
// is larger, or grows past that while it is read, is refused rather than cut.
std::expected<std::string, std::string> read_text(const project::ProjectPath& file) {
  if (!file.exists) return std::unexpected(project::os_error_text(ENOENT));
  auto fd = open_project_file(file);
  if (!fd) {
    // A link refused at open time gets the same answer as a path outside the project; other errors
    // keep their own reason.
    if (project::is_link_refusal(fd.error())) return std::unexpected(outside());
    return std::unexpected(open_failure_reason(fd.error()));
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(project::os_error_text(errno));
  // Refuses a large file before reading any of it. The size may be out of date by the time of the
  // read, so the loop checks again after each append; text can then pass the limit by one buffer
  // at most, 524,288 + 65,536 = 589,824 bytes.
  if (st.st_size > static_cast<off_t>(project::kMaxReadBytes)) return std::unexpected(std::string(kTooLargeToEdit));
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    // A signal that interrupts the read is not a failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(project::os_error_text(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > project::kMaxReadBytes) return std::unexpected(std::string(kTooLargeToEdit));
  }
  // A difference means that bytes had to be replaced. Such a file is refused because saving the
  // converted text would also change bytes outside the edited snippet.
  if (utf8_lossy(text) != text) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

// Works from left to right without overlaps and never searches the inserted text again, so a `to`
// that contains `from` is fine. `from` must not be empty: find would hit at the same position each
// time and the loop would not end. edit_tool keeps this by refusing an empty old_string.
std::string replace_all_of(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (size_t at = 0;;) {
    size_t hit = text.find(from, at);
    if (hit == std::string_view::npos) return out.append(text.substr(at));
    out.append(text.substr(at, hit - at)).append(to);
    at = hit + from.size();
  }
}

// Line breaks typed by the model ("\n", "\r\n" or "\r") become the file's own.
std::string with_line_ending(std::string_view snippet, std::string_view ending) {
  // "\r\n" has to go first. If lone "\r" were replaced first, "a\r\nb" would become "a\n\nb" and
  // gain a line. Going through "\n" also keeps a snippet that already has "\r\n" from getting a
  // doubled "\r".
  std::string unix = replace_all_of(replace_all_of(snippet, "\r\n", "\n"), "\r", "\n");
  return ending == "\n" ? unix : replace_all_of(unix, "\n", ending);
}

// Moves on by the whole snippet after each hit, just as replace_all_of does, so the count equals
// the number of replacements made. "aa" in "aaa" counts once. The snippet must not be empty here
// either.
size_t count_occurrences(std::string_view text, std::string_view snippet) {
  size_t count = 0;
  for (size_t at = text.find(snippet); at != std::string_view::npos; at = text.find(snippet, at + snippet.size()))
    ++count;
  return count;
}

}  // namespace

ToolOutcome write_tool(const ToolScope& scope, const json& args) {
  if (scope.mode == AgentMode::Planning) return error(std::string(kPlanningNoChange));
  const std::string path = string_arg(args, "file_path");
  if (trim_white_space(path).empty()) return error("Write needs a file_path.");
  const std::string content = string_arg(args, "content");
  auto target = changeable_path(scope, path);
  if (!target) return error(target.error());
  auto saved = project::save_resolved_file(*target, content);
  if (!saved) {
    // Each case returns. A step added to SaveStep needs a case of its own here, since control that
    // leaves the switch goes on to the success reply.
    switch (saved.error().step) {
      case project::SaveStep::Outside: return error(outside());
      case project::SaveStep::IsFolder: return error(backticked(path) + " is a folder.");
      case project::SaveStep::CreateFolder: return error("Couldn't create the folder: " + saved.error().reason);
      case project::SaveStep::Write: return error("Couldn't write " + backticked(path) + ": " + saved.error().reason);
    }
  }
  return ok("Wrote " + path + " (" + std::to_string(content.size()) + " bytes).");
}

ToolOutcome edit_tool(const ToolScope& scope, const json& args) {
  if (scope.mode == AgentMode::Planning) return error(std::string(kPlanningNoChange));
  const std::string old_string = string_arg(args, "old_string");
  if (old_string.empty()) return error("Edit needs old_string. Use Write to create a file.");
  const std::string path = string_arg(args, "file_path");
  auto target = changeable_path(scope, path);
  if (!target) return error(target.error());
  auto text = read_text(*target);
  if (!text) return error("Couldn't read " + backticked(path) + ": " + text.error());

  // One "\r\n" anywhere makes that the file's ending. Only the two snippets are converted, not the
  // file: in such a file an old_string of "a\nb" is searched for as "a\r\nb", and new_string gets
  // the same treatment so the edit adds no bare "\n".
  const std::string_view ending = text->find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const std::string from = with_line_ending(old_string, ending);
  const std::string to = with_line_ending(string_arg(args, "new_string"), ending);
  const size_t count = count_occurrences(*text, from);
  if (count == 0)
    return error("That snippet isn't in " + backticked(path) +
                 " \u2014 read the file again and copy the text exactly.");
  // replace_all matters only from the second hit on. Without it an ambiguous snippet changes
  // nothing, and the count tells the model how far off it was.
  if (count > 1 && !true_arg(args, "replace_all"))
    return error("That snippet appears " + std::to_string(count) + " times in " + backticked(path) +
                 " \u2014 include more surrounding lines, or pass replace_all.");

  std::string edited;
  if (count == 1) {
    edited = *text;
    edited.replace(edited.find(from), from.size(), to);
  } else {
    edited = replace_all_of(*text, from, to);
  }
  // A temporary sibling renamed over the file: a full disk never leaves half a file behind.
  if (auto saved = project::save_resolved_file(*target, edited); !saved) {
    if (saved.error().step == project::SaveStep::Outside) return error(outside());
    // An empty reason is shown as the system's text for EISDIR, so the message does not stop after
    // the colon.
    return error("Couldn't save " + backticked(path) + ": " +
                 (saved.error().reason.empty() ? project::os_error_text(EISDIR) : saved.error().reason));
  }
  return ok("Edited " + path + " (" + std::to_string(count) + " replacement" + (count == 1 ? "" : "s") + ").");
}

ToolOutcome delete_tool(const ToolScope& scope, const json& args) {
  if (scope.mode == AgentMode::Planning) return error("This run is planning only \u2014 nothing can be deleted.");
  const std::string path = string_arg(args, "file_path");
  if (trim_white_space(path).empty()) return error("Delete needs a file_path.");
  auto target = changeable_path(scope, path);
  if (!target) return error(target.error());
  if (!target->exists) return error(backticked(path) + " does not exist.");
  // O_PATH yields a handle that is good enough for fstat without needing read permission on the
  // file, so an unreadable file can still be deleted.
  auto handle = project::open_beneath(*target, O_PATH);
  if (!handle) {
    if (project::is_link_refusal(handle.error())) return error(outside());
    return error(backticked(path) + " does not exist.");
  }
  struct stat st {};
  // This check is there for the clear message. If fstat fails, control goes on to unlinkat, which
  // with flags 0 does not remove a folder.
  if (::fstat(handle->get(), &st) == 0 && S_ISDIR(st.st_mode))
    return error(backticked(path) + " is a folder \u2014 Delete only removes files.");
  auto parent = project::open_parent_creating(*target);
  if (!parent) {
    if (project::is_link_refusal(parent.error())) return error(outside());
    return error("Couldn't delete " + backticked(path) + ": " + project::os_error_text(parent.error()));
  }
  // Removes the name relative to the parent folder's open handle, so the path leading to it is not
  // looked up again.
  if (::unlinkat(parent->fd.get(), parent->name.c_str(), 0) != 0)
    return error("Couldn't delete " + backticked(path) + ": " + project::os_error_text(errno));
  return ok("Deleted " + path + ".");
}

ToolOutcome shell_tool(const ToolScope& scope, const json& args) {
  if (scope.mode == AgentMode::Planning) return error("This run is planning only \u2014 no commands can be run.");
  const std::string command = string_arg(args, "command");
  if (trim_white_space(command).empty()) return error("Shell needs a command.");
  if (scope.mode == AgentMode::Restricted) {
    // Holds the project's own check command, trimmed, or stays empty when none is set.
    // check_shell_command returns a refusal text, or nothing when the command may run. Full mode
    // skips this block.
    std::vector<std::string> allowed;
    if (auto check = trim_white_space(scope.check_command); !check.empty()) allowed.emplace_back(check);
    if (auto refusal = check_shell_command(command, allowed)) return error(std::move(*refusal));
  }
  // An error here means there is no result to report. Otherwise the reply starts with the exit
  // code, such as "exit 2", or "exit ? (timed out)" when a timed-out run has no code, and the
  // output follows on the next line.
  auto run = project::run_shell_command(scope.folder, command, scope.shell_time_limit_secs, scope.cancel);
  if (!run) return error(run.error());
  // A failing or stopped command is an answer the model reads, not a tool failure.
  return ok("exit " + (run->code ? std::to_string(*run->code) : std::string("?")) +
            (run->timed_out ? " (timed out)" : "") + "\n" + run->output);
}

}  // namespace halvex::local_agent
