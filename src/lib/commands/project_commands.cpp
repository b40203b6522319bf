// The project commands: files under the path rule, the project scan and the check runner.
#include "lib/command_args.h"
#include "lib/commands/commands.h"
#include "project/brain_scan.h"
#include "project/check_runner.h"
#include "project/file_access.h"

namespace halvex::commands {
namespace {

// The records keep their documented key order while they are built; the responder takes a
// plain JSON value.
template <class T>
Result<json> as_json(Result<T> value) {
  if (!value) return fail(value.error());
  return json(project::to_json(*value));
}

}  // namespace

void project_list_dir(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto root = args.required<std::string>("root");
  if (!root) return request.responder->reject(root.error());
  auto rel = args.required<std::string>("rel");
  if (!rel) return request.responder->reject(rel.error());
  answer(request, as_json(project::project_list_dir(*root, *rel)));
}

void project_read_file(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto root = args.required<std::string>("root");
  if (!root) return request.responder->reject(root.error());
  auto rel = args.required<std::string>("rel");
  if (!rel) return request.responder->reject(rel.error());
  answer(request, as_json(project::project_read_file(*root, *rel)));
}

void project_write_file(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto root = args.required<std::string>("root");
  if (!root) return request.responder->reject(root.error());
  auto rel = args.required<std::string>("rel");
  if (!rel) return request.responder->reject(rel.error());
  auto contents = args.required<std::string>("contents");
  if (!contents) return request.responder->reject(contents.error());
  auto saved = project::project_write_file(*root, *rel, *contents);
  if (!saved) return request.responder->reject(saved.error());
  request.responder->resolve(nullptr);
}

void project_brain_scan(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto root = args.required<std::string>("root");
  if (!root) return request.responder->reject(root.error());
  answer(request, as_json(project::project_brain_scan(*root)));
}

void project_run_check(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto cwd = args.required<std::string>("cwd");
  if (!cwd) return request.responder->reject(cwd.error());
  auto command = args.required<std::string>("command");
  if (!command) return request.responder->reject(command.error());
  auto timeout = args.required<uint64_t>("timeoutSecs");
  if (!timeout) return request.responder->reject(timeout.error());
  auto run = project::project_run_check(*cwd, *command, *timeout);
  if (!run) return request.responder->reject(run.error());
  // The record is written once, by its own writer (the exit code through serialize_exit_code_field).
  request.responder->resolve(json::parse(project::command_run_json(*run)));
}

}  // namespace halvex::commands
