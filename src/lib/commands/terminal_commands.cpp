// The terminal commands: sessions (spawn, write, resize, kill, snapshot), the CLI probe and the
// lookup of resumable `claude` conversations.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/claude_sessions.h"
#include "cli/cli_probe.h"
#include "lib/command_args.h"
#include "lib/commands/commands.h"
#include "terminal/terminal_manager.h"

namespace halvex::commands {
namespace {

using terminal::TerminalManager;

// Session threads report through the application's events, from any thread; a failed emission
// only loses that event.
EmitFn app_emitter(const ShellHandle& app) {
  return [app](const std::string& event, json payload) { (void)app.emit(event, std::move(payload)); };
}

void answer_void(const InvokeRequest& request, const Result<void>& done) {
  if (done) request.responder->resolve(nullptr);
  else request.responder->reject(done.error());
}

}  // namespace

void terminal_spawn(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto manager = args.state<TerminalManager>("state");
  if (!manager) return request.responder->reject(manager.error());
  auto id = args.required<std::string>("id");
  if (!id) return request.responder->reject(id.error());
  auto cwd = args.required<std::string>("cwd");
  if (!cwd) return request.responder->reject(cwd.error());
  auto shell = args.optional<std::string>("shell");
  if (!shell) return request.responder->reject(shell.error());
  auto argv = args.optional<std::vector<std::string>>("args");
  if (!argv) return request.responder->reject(argv.error());
  auto env = args.optional<std::map<std::string, std::string>>("env");
  if (!env) return request.responder->reject(env.error());
  auto cols = args.required<uint16_t>("cols");
  if (!cols) return request.responder->reject(cols.error());
  auto rows = args.required<uint16_t>("rows");
  if (!rows) return request.responder->reject(rows.error());

  terminal::SpawnRequest spawn;
  spawn.id = std::move(*id);
  spawn.cwd = std::move(*cwd);
  spawn.shell = std::move(*shell);
  spawn.args = argv->value_or(std::vector<std::string>{});
  spawn.env = env->value_or(std::map<std::string, std::string>{});
  spawn.cols = *cols;
  spawn.rows = *rows;
  answer_void(request, (*manager)->spawn(spawn, app_emitter(app)));
}

void terminal_write(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto manager = args.state<TerminalManager>("state");
  if (!manager) return request.responder->reject(manager.error());
  auto id = args.required<std::string>("id");
  if (!id) return request.responder->reject(id.error());
  auto data = args.required<std::string>("data");
  if (!data) return request.responder->reject(data.error());
  auto echo_off = (*manager)->write(*id, *data);
  if (!echo_off) return request.responder->reject(echo_off.error());
  // Input the program did not echo (a password) is marked, so the page keeps it out of titles
  // and everything it stores.
  if (*echo_off) return request.responder->resolve(json{{"echo", false}});
  request.responder->resolve(nullptr);
}

void terminal_resize(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto manager = args.state<TerminalManager>("state");
  if (!manager) return request.responder->reject(manager.error());
  auto id = args.required<std::string>("id");
  if (!id) return request.responder->reject(id.error());
  auto cols = args.required<uint16_t>("cols");
  if (!cols) return request.responder->reject(cols.error());
  auto rows = args.required<uint16_t>("rows");
  if (!rows) return request.responder->reject(rows.error());
  answer_void(request, (*manager)->resize(*id, *cols, *rows));
}

void terminal_kill(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto manager = args.state<TerminalManager>("state");
  if (!manager) return request.responder->reject(manager.error());
  auto id = args.required<std::string>("id");
  if (!id) return request.responder->reject(id.error());
  (*manager)->kill(*id);
  request.responder->resolve(nullptr);
}

void terminal_snapshot(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto manager = args.state<TerminalManager>("state");
  if (!manager) return request.responder->reject(manager.error());
  auto id = args.required<std::string>("id");
  if (!id) return request.responder->reject(id.error());
  auto max_rows = args.optional<uint16_t>("maxRows");
  if (!max_rows) return request.responder->reject(max_rows.error());
  auto text = (*manager)->snapshot(*id, *max_rows);
  if (!text) return request.responder->reject(text.error());
  request.responder->resolve(std::move(*text));
}

void cli_probe(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto ids = args.required<std::vector<std::string>>("ids");
  if (!ids) return request.responder->reject(ids.error());
  auto with_version = args.optional<bool>("withVersion");
  if (!with_version) return request.responder->reject(with_version.error());
  json answer = json::array();
  for (const auto& result : cli::cli_probe(*ids, with_version->value_or(true))) answer.push_back(cli::to_json(result));
  request.responder->resolve(std::move(answer));
}

void claude_sessions_exist(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto ids = args.required<std::vector<std::string>>("ids");
  if (!ids) return request.responder->reject(ids.error());
  request.responder->resolve(cli::claude_sessions_exist(*ids));
}

}  // namespace halvex::commands
