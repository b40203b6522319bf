// The git commands that name files: every file name goes through the project path rule first.
#include "git/git.h"
#include "lib/commands/commands.h"
#include "project/path_rule.h"

namespace halvex::commands {
namespace {

Result<std::string> project_path_rule(const std::string& root, const std::string& rel) {
  return project::resolve_project_path(root, rel);
}
const git::PathRule kPathRule = project_path_rule;

}  // namespace

Result<std::string> git_file_diff(const std::string& path, const std::string& file, bool staged, bool untracked) {
  return git::git_file_diff(path, file, staged, untracked, kPathRule);
}

Result<void> git_stage(const std::string& path, const std::vector<std::string>& files) {
  return git::git_stage(path, files, kPathRule);
}

Result<void> git_unstage(const std::string& path, const std::vector<std::string>& files) {
  return git::git_unstage(path, files, kPathRule);
}

}  // namespace halvex::commands
