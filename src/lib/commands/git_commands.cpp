// The git commands of the project dock, the terminal grid and the board designer.
#include "git/git.h"
#include "lib/command_args.h"
#include "lib/commands/commands.h"
#include "project/path_rule.h"

namespace halvex::commands {
namespace {

// The answers are built with their keys in the documented order; the bridge takes plain json.
json plain(const git::ordered_json& value) { return json(value); }

template <class T>
void answer_record(InvokeRequest& request, const Result<T>& result) {
  if (!result) return request.responder->reject(result.error());
  request.responder->resolve(plain(git::to_json(*result)));
}

// Every file name a git command is given goes through the project path rule first.
Result<std::string> project_path_rule(const std::string& root, const std::string& rel) {
  return project::resolve_project_path(root, rel);
}
const git::PathRule kPathRule = project_path_rule;

}  // namespace

void git_changes(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  answer_record(request, git::git_changes(*path));
}

void git_status_brief(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  answer_record(request, git::git_status_brief(*path));
}

void git_branch(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  auto branch = git::git_branch(*path);
  if (!branch) return request.responder->reject(branch.error());
  request.responder->resolve(*branch);
}

void git_overview(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  answer_record(request, git::git_overview(*path));
}

void git_file_diff(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  auto file = args.required<std::string>("file");
  if (!file) return request.responder->reject(file.error());
  auto staged = args.required<bool>("staged");
  if (!staged) return request.responder->reject(staged.error());
  auto untracked = args.required<bool>("untracked");
  if (!untracked) return request.responder->reject(untracked.error());
  auto diff = git::git_file_diff(*path, *file, *staged, *untracked, kPathRule);
  if (!diff) return request.responder->reject(diff.error());
  request.responder->resolve(*diff);
}

void git_stage(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  auto files = args.required<std::vector<std::string>>("files");
  if (!files) return request.responder->reject(files.error());
  auto done = git::git_stage(*path, *files, kPathRule);
  if (!done) return request.responder->reject(done.error());
  request.responder->resolve(nullptr);
}

void git_unstage(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  auto files = args.required<std::vector<std::string>>("files");
  if (!files) return request.responder->reject(files.error());
  auto done = git::git_unstage(*path, *files, kPathRule);
  if (!done) return request.responder->reject(done.error());
  request.responder->resolve(nullptr);
}

void git_commit(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  auto message = args.required<std::string>("message");
  if (!message) return request.responder->reject(message.error());
  auto hash = git::git_commit(*path, *message);
  if (!hash) return request.responder->reject(hash.error());
  request.responder->resolve(*hash);
}

}  // namespace halvex::commands
