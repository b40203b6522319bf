// The terminal commands: sessions (spawn, write, resize, kill, snapshot), the CLI probe and the
// lookup of resumable `claude` conversations.
#include "cli/claude_sessions.h"
#include "cli/cli_probe.h"
#include "framework/core/text.h"
#include "lib/commands/commands.h"
#include "terminal/terminal_manager.h"

namespace halvex::commands {

Result<void> terminal_spawn(const AppContext& app, std::shared_ptr<terminal::TerminalManager> manager, std::string id,
                            std::string cwd, std::optional<std::string> shell,
                            std::optional<std::vector<std::string>> args,
                            std::optional<std::map<std::string, std::string>> env, uint16_t cols, uint16_t rows) {
  terminal::SpawnRequest spawn;
  spawn.id = std::move(id);
  spawn.cwd = std::move(cwd);
  spawn.shell = std::move(shell);
  spawn.args = std::move(args).value_or(std::vector<std::string>{});
  spawn.env = std::move(env).value_or(std::map<std::string, std::string>{});
  spawn.cols = cols;
  spawn.rows = rows;
  // Session threads report through the application's events, from any thread; a failed emission
  // only loses that event.
  EmitFn emit = [app](const std::string& event, ordered_json payload) { (void)app.emit(event, std::move(payload)); };
  // Output, the bulk of what a session reports, goes to the page as bytes: the payload {id, data}
  // is written here only up to the id.
  terminal::OutputFn output = [app](const std::string& id, std::string text) {
    std::string head = "{\"id\":";
    append_json_string(head, id);
    head += '}';
    (void)app.emit_with_text("terminal://output", std::move(head), "data", std::move(text));
  };
  return manager->spawn(spawn, std::move(emit), std::move(output));
}

Result<ordered_json> terminal_write(std::shared_ptr<terminal::TerminalManager> manager, const std::string& id,
                                    const std::string& data) {
  auto hidden = manager->write(id, data);
  if (!hidden) return fail(hidden.error());
  // Input the terminal did not show (a password) is marked, so the page keeps it out of titles
  // and everything it stores.
  if (*hidden) return ordered_json{{"echo", false}};
  return ordered_json(nullptr);
}

Result<void> terminal_resize(std::shared_ptr<terminal::TerminalManager> manager, const std::string& id, uint16_t cols,
                             uint16_t rows) {
  return manager->resize(id, cols, rows);
}

void terminal_ack(std::shared_ptr<terminal::TerminalManager> manager, const std::string& id, uint64_t length) {
  manager->acknowledge(id, length);
}

void terminal_kill(std::shared_ptr<terminal::TerminalManager> manager, const std::string& id) { manager->kill(id); }

Result<std::string> terminal_snapshot(std::shared_ptr<terminal::TerminalManager> manager, const std::string& id,
                                      std::optional<uint16_t> max_rows) {
  return manager->snapshot(id, max_rows);
}

ordered_json cli_probe(const std::vector<std::string>& ids, std::optional<bool> with_version) {
  ordered_json answer = ordered_json::array();
  for (const auto& result : cli::cli_probe(ids, with_version.value_or(true))) answer.push_back(cli::to_json(result));
  return answer;
}

std::vector<std::string> claude_sessions_exist(const std::vector<std::string>& ids) {
  return cli::claude_sessions_exist(ids);
}

}  // namespace halvex::commands
