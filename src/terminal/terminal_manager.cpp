/*
 * Keeps the live sessions in one map behind a lock and carries out each operation on them.
 * Spawning checks the request, opens the terminal, starts the child, stores the session and then
 * starts a pump thread and an exit watcher that hold their own handles. The other operations look
 * the id up under the map lock; writing, acknowledging and reading the screen copy a shared handle
 * out first, so the lock is free while they work. A session leaves the map before it is released,
 * so from then on its id counts as gone.
 */
#include "terminal/terminal_manager.h"

#include <fcntl.h>

#include <algorithm>
#include <thread>

#include "cli/search_path.h"
#include "framework/core/process.h"
#include "framework/core/text.h"
#include "terminal/busy_monitor.h"
#include "terminal/child_environment.h"
#include "terminal/session_threads.h"

namespace halvex::terminal {

using namespace std::chrono_literals;

namespace {

// Keeps a size between 1 and `largest`: a request for 5000 columns and 0 rows becomes 2000 columns
// and 1 row.
uint16_t clamp_size(uint16_t n, uint16_t largest) { return std::clamp<uint16_t>(n, 1, largest); }

// Searches the full length of the text, so a NUL in the middle of a std::string is found too.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The system reads these as C strings: a NUL would cut them short and start another program, in
// another folder, than the one asked for. A blank id could not be told apart in the events.
Result<void> check_request(const SpawnRequest& request) {
  if (trim_white_space(request.id).empty()) return fail(std::string(kMissingTerminalId));
  if (has_nul(request.id)) return fail(std::string(kNulInTerminalId));
  if (has_nul(request.cwd)) return fail(std::string(kNulInPath));
  if ((request.shell && has_nul(*request.shell)) || std::ranges::any_of(request.args, has_nul))
    return fail(std::string(kNulInCommand));
  return {};
}

// A pump thread that is detached rather than left joinable when its owner goes away without
// joining it (only when the exit watcher itself could not be started).
struct PumpThread {
  std::thread thread;
  PumpThread() = default;
  PumpThread(PumpThread&&) = default;
  PumpThread& operator=(PumpThread&&) = delete;
  ~PumpThread() {
    if (thread.joinable()) thread.detach();
  }
};

}  // namespace

// The map and the clock are shared because the detached threads hold their own references and may
// outlive the manager.
TerminalManager::TerminalManager(std::shared_ptr<const Clock> clock)
    : sessions_(std::make_shared<Guarded<SessionMap>>()),
      monitor_started_(std::make_shared<std::atomic<bool>>(false)),
      clock_(std::move(clock)) {}

Result<void> TerminalManager::spawn(const SpawnRequest& request, EmitFn emit, const cli::Environment& app_env) {
  return spawn(request, std::move(emit), OutputFn(), app_env);
}

Result<void> TerminalManager::spawn(const SpawnRequest& request, EmitFn emit, OutputFn output,
                                    const cli::Environment& app_env) {
  if (auto valid = check_request(request); !valid) return valid;
  const uint16_t rows = clamp_size(request.rows, kMaxTerminalRows);
  const uint16_t cols = clamp_size(request.cols, kMaxTerminalCols);

  auto pty = open_pty(rows, cols);
  if (!pty) return fail("Failed to open a terminal: " + pty.error());

  const std::string program = choose_program(request.shell, app_env);
  const auto folder = choose_working_folder(request.cwd, app_env);
  const cli::Environment child_env = prepare_child_environment(app_env, cli::cli_search_path(app_env), request.env);

  SpawnOptions options;
  options.argv.reserve(request.args.size() + 1);
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), request.args.begin(), request.args.end());
  options.cwd = resolve_working_folder(folder, child_env);
  // The child gets exactly the variables in `env_set`; nothing else of this process's environment
  // reaches it.
  options.clear_env = true;
  options.env_set = child_env.vars();
  // A bare name is looked up along the child's PATH only, never in the working folder; a name
  // with a "/" in it is taken as it is (relative to the working folder).
  const std::string search = child_env.get("PATH").value_or("");
  options.search_path = search;
  options.terminal = pty->slave_path;
  options.new_session = true;
  // A bare name that is missing fails here with a fixed message. A name such as "./tool" skips
  // this check, and a failure to start it is reported by spawn_process.
  if (program.find('/') == std::string::npos && !find_program(program, search))
    return fail("Couldn't start `" + program + "`: No such file or directory (os error 2)");
  auto spawned = spawn_process(options);
  if (!spawned) return fail("Couldn't start `" + program + "`: " + spawned.error());
  ChildProcess child = std::move(*spawned);

  // The kill handle gets a descriptor of its own: the exit watcher keeps the child's.
  std::optional<ChildKiller> killer;
  // Without a pidfd, or when duplicating it fails, `killer` stays empty and the session still
  // starts.
  if (int pidfd = child.pidfd() >= 0 ? ::fcntl(child.pidfd(), F_DUPFD_CLOEXEC, 0) : -1; pidfd >= 0)
    killer.emplace(UniqueFd(pidfd));
  // The pump sees end of output only when every slave descriptor is closed, so this process must
  // not keep its own.
  pty->slave.reset();

  // The pump and the writer each get their own duplicate, so closing the session's master does not
  // close theirs.
  auto reader = pty->master.duplicate();
  if (!reader) return fail("Couldn't read from the terminal: " + reader.error());
  auto writer_fd = pty->master.duplicate();
  if (!writer_fd) return fail("Couldn't write to the terminal: " + writer_fd.error());
  auto child_gone = make_exit_signal();
  if (!child_gone) return fail("Couldn't read from the terminal: " + child_gone.error());

  auto session = std::make_unique<TerminalSession>();
  session->master = std::move(pty->master);
  session->writer = std::make_shared<Guarded<PtyWriter>>(std::move(*writer_fd));
  session->killer = std::move(killer);
  session->screen = std::make_shared<TerminalScreen>(rows, cols);
  session->exited = std::make_shared<std::atomic<bool>>(false);
  session->flow = std::make_shared<FlowControl>();
  // Copied before the session enters the map: from then on another thread may remove and free it,
  // so the code below must not reach through `session`.
  SharedScreen screen = session->screen;
  SharedFlow flow = session->flow;
  ExitedFlag exited = session->exited;

  std::unique_ptr<TerminalSession> replaced;
  {
    // The session goes in before its threads start, so the watcher of a child that ends at once
    // still finds it. A session it displaces is only moved out here and is released after the lock
    // is dropped.
    auto map = sessions_->lock();
    auto& slot = (*map)[request.id];
    replaced = std::move(slot);
    slot = std::move(session);
  }
  replaced.reset();

  // The exchange lets just one of several concurrent spawns start the monitor, which is given that
  // spawn's `emit`.
  if (!monitor_started_->exchange(true)) start_busy_monitor(emit);

  try {
    PumpThread pump;
    pump.thread = std::thread(pump_terminal_output, PumpArgs{emit, request.id, std::move(screen), std::move(*reader),
                                                             exited, *child_gone, std::move(flow), std::move(output)});
    std::thread([args = WatchArgs{emit, sessions_, request.id, std::move(child), exited, std::thread(), *child_gone},
                 pump = std::move(pump)]() mutable {
      // The pump thread moves into the arguments only once the watcher is running. Until then
      // PumpThread holds it, because destroying a joinable std::thread ends the whole process.
      args.pump = std::move(pump.thread);
      watch_terminal_exit(std::move(args));
    }).detach();
  } catch (const std::system_error& e) {
    // Without its threads the session cannot report; take it back out so the caller sees the
    // failure rather than a terminal that never prints.
    std::unique_ptr<TerminalSession> ours;
    {
      auto map = sessions_->lock();
      auto it = map->find(request.id);
      // The flag's address identifies the session: another spawn may have replaced this one under
      // the same id, and that newer session must stay.
      if (it != map->end() && it->second->exited == exited) {
        ours = std::move(it->second);
        map->erase(it);
      }
    }
    return fail(std::string("Couldn't start the terminal's threads: ") + e.what());
  }
  return {};
}

void TerminalManager::start_busy_monitor(const EmitFn& emit) {
  try {
    std::thread([monitor = BusyMonitor(sessions_, emit), clock = clock_]() mutable { monitor.run(*clock); }).detach();
  } catch (const std::system_error&) {
    monitor_started_->store(false);  // the next spawn tries again
  }
}

Result<bool> TerminalManager::write(const std::string& id, std::string_view data) {
  SharedWriter writer;
  bool hidden = false;
  {
    auto map = sessions_->lock();
    auto it = map->find(id);
    if (it == map->end()) return fail(std::string(kSessionGone));
    writer = it->second->writer;
    // Asked before the bytes are written, since the Enter that completes a password can make the
    // program turn echo back on. The map lock keeps the master open during the question.
    hidden = pty_hides_input(it->second->master.get());
  }
  // The map lock is already released here, so a writer in use by another thread delays only input
  // to this session.
  auto locked = writer->lock();
  if (locked.broken()) return fail(std::string(kInputUnavailable));
  if (auto written = locked->write(data); !written) return fail(written.error());
  if (auto flushed = locked->flush(); !flushed) return fail(flushed.error());
  return hidden;
}

Result<void> TerminalManager::resize(const std::string& id, uint16_t cols, uint16_t rows) {
  auto map = sessions_->lock();
  auto it = map->find(id);
  if (it == map->end()) return fail(std::string(kSessionGone));
  rows = clamp_size(rows, kMaxTerminalRows);
  cols = clamp_size(cols, kMaxTerminalCols);
  // The terminal is resized first, so when that fails the screen keeps the old size and the two
  // still agree. Note that rows come before columns here, the reverse of this method's own
  // parameters.
  if (auto sized = resize_pty(it->second->master.get(), rows, cols); !sized) return sized;
  // Output read before the resize is applied at the old size first.
  it->second->screen->resize(rows, cols);
  return {};
}

void TerminalManager::acknowledge(const std::string& id, uint64_t bytes) {
  SharedFlow flow;
  {
    auto map = sessions_->lock();
    auto it = map->find(id);
    if (it == map->end()) return;
    flow = it->second->flow;
  }
  // Runs outside the map lock; the shared handle keeps the flow alive even if the session is
  // released meanwhile.
  if (flow) flow->acknowledged(static_cast<size_t>(bytes));
}

void TerminalManager::kill(const std::string& id) {
  std::unique_ptr<TerminalSession> removed;
  {
    auto map = sessions_->lock();
    auto it = map->find(id);
    if (it == map->end()) return;
    // Taking the session out under the lock means only one caller can get it, so two kills of the
    // same id start one reaper.
    removed = std::move(it->second);
    map->erase(it);
  }
  try {
    std::thread(reap_killed_terminal, std::move(removed), clock_).detach();
  } catch (const std::system_error&) {
    // No reaper: the release below still ends a shell at its prompt.
  }
}

void TerminalManager::kill_all() {
  // The ids are copied first because kill() takes the map lock itself and erases entries, which
  // would upset a loop over the map.
  std::vector<std::string> ids;
  {
    auto map = sessions_->lock();
    if (map.broken()) return;
    for (const auto& [id, session] : *map) ids.push_back(id);
  }
  for (const auto& id : ids) kill(id);
}

Result<std::string> TerminalManager::snapshot(const std::string& id, std::optional<uint16_t> max_rows) {
  SharedScreen screen;
  {
    auto map = sessions_->lock();
    auto it = map->find(id);
    if (it == map->end()) return fail(std::string(kSessionGone));
    screen = it->second->screen;
  }
  // The map is not held while waiting for the screen: other sessions stay usable meanwhile.
  std::vector<std::string> rows;
  const bool readable = screen->with_model_within(
      kScreenWait,
      [&](ScreenModel& model) {
        const uint16_t count = model.rows(), width = model.cols();
        rows.reserve(count);
        for (uint16_t r = 0; r < count; ++r) rows.push_back(model.row_text(r, 0, width));
        return true;
      },
      [] { return false; });
  if (!readable) return fail(std::string(kScreenUnavailable));
  while (!rows.empty() && trim_white_space(rows.back()).empty()) rows.pop_back();
  size_t first = 0;
  // With 3 rows left after trimming, a `max_rows` of 2 starts at index 1 and gives the last two;
  // 0, 3 or 10 gives all three.
  if (max_rows && *max_rows > 0 && *max_rows < rows.size()) first = rows.size() - *max_rows;
  std::string text;
  for (size_t i = first; i < rows.size(); ++i) {
    if (i > first) text += '\n';
    text += rows[i];
  }
  return text;
}

size_t TerminalManager::session_count() const { return sessions_->lock()->size(); }

void stop_all_terminals(TerminalManager& manager) {
  const Clock& clock = *manager.clock();
  std::vector<std::string> ids;
  {
    auto map = manager.sessions()->lock();
    if (map.broken()) return;
    ids.reserve(map->size());
    for (const auto& [id, session] : *map) ids.push_back(id);
  }
  // One budget for all sessions. Each may use 1.5 s for its release and another 1.5 s for its
  // child to end, so two slow ones can spend the 6 s; the rest are still released, but without
  // waiting.
  const auto overall = clock.now() + 6s;
  for (const auto& id : ids) {
    std::unique_ptr<TerminalSession> removed;
    {
      auto map = manager.sessions()->lock();
      if (map.broken()) break;
      auto it = map->find(id);
      if (it != map->end()) {
        removed = std::move(it->second);
        map->erase(it);
      }
    }
    // The session may have ended or been killed since the ids were collected.
    if (!removed) continue;
    // Kept because the session is handed away on the next line, while the loop below still polls
    // its flag.
    ExitedFlag exited = removed->exited;
    end_session_by_deadline(std::move(removed), std::min(overall, clock.now() + 1500ms), clock);
    if (clock.now() < overall) {
      const auto until = std::min(overall, clock.now() + 1500ms);
      while (!exited->load() && clock.now() < until) clock.sleep_for(20ms);
    }
  }
  std::vector<std::unique_ptr<TerminalSession>> late;
  {
    auto map = manager.sessions()->lock();
    if (map.broken()) return;
    // Moved out so that the waiting below happens without the map lock, which the exit watchers
    // need to look for their sessions.
    for (auto& [id, session] : *map) late.push_back(std::move(session));
    // The moved-from entries are null and other methods use `it->second` unchecked, so they must
    // go before the lock is released.
    map->clear();
  }
  // Sessions spawned while this ran share one last deadline.
  const auto last = clock.now() + 1500ms;
  for (auto& session : late) end_session_by_deadline(std::move(session), last, clock);
}

}  // namespace halvex::terminal
