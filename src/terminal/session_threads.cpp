#include "terminal/session_threads.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/core/json_write.h"
#include "terminal/output_decoder.h"

namespace halvex::terminal {

using namespace std::chrono_literals;

Result<ExitSignal> make_exit_signal() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return fail(os_error_text(errno));
  return std::make_shared<UniqueFd>(fd);
}

void emit_terminal_output(const EmitFn& emit, const std::string& id, std::string data) {
  // Built member by member: an initializer list would copy the text once more.
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["id"] = id;
  payload["data"] = std::move(data);
  emit("terminal://output", std::move(payload));
}

void pump_terminal_output(PumpArgs a) {
  OutputDecoder decoder;
  std::optional<std::chrono::steady_clock::time_point> drain_until;
  const int reader = a.reader.get();
  // Parsing the screen runs beside the pump, so reporting output never waits for it. Without
  // that thread the pump applies its output itself.
  std::thread feeder;
  try {
    feeder = std::thread([screen = a.screen] { screen->run_feeder(); });
  } catch (const std::system_error&) {
  }
  const int gone = a.child_gone ? a.child_gone->get() : -1;
  // Set when the last read would have blocked: wait for more before reading again.
  bool wait_first = false;
  // Reads land here directly and go to the screen in one piece per event: between two reads of a
  // busy terminal the pump does no more than decode what came in.
  std::string raw;
  std::string batch;  // the text of `raw`, to be reported
  auto send = [&] {
    if (!raw.empty()) {
      // Queued for the screen before it is reported, so a snapshot taken after an event shows it.
      a.screen->push(raw);
      if (!feeder.joinable()) a.screen->with_model([](ScreenModel&) {}, [] {});
      raw.clear();
    }
    if (batch.empty()) return;
    // Counted in bytes, the unit the page acknowledges.
    const size_t bytes = batch.size();
    try {
      if (a.output) {
        a.output(a.id, std::move(batch));
      } else {
        emit_terminal_output(a.emit, a.id, std::move(batch));
      }
      if (a.flow) a.flow->sent(bytes);
    } catch (...) {
      // A failed emission loses that event only; the terminal keeps running.
    }
    batch.clear();
  };
  for (;;) {
    if (!drain_until && a.exited && a.exited->load(std::memory_order_relaxed))
      drain_until = std::chrono::steady_clock::now() + kDrainAfterExit;
    if (drain_until && std::chrono::steady_clock::now() >= *drain_until) break;
    if (wait_first) {
      wait_first = false;
      pollfd fds[2] = {{reader, POLLIN, 0}, {gone, POLLIN, 0}};
      const bool watch_exit = !drain_until && gone >= 0;
      int timeout = -1;
      if (drain_until) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*drain_until - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<long>(left.count(), 0));
      }
      int r = ::poll(fds, watch_exit ? 2 : 1, timeout);
      if (r < 0 && errno != EINTR) break;
      if (watch_exit && (fds[1].revents & POLLIN)) drain_until = std::chrono::steady_clock::now() + kDrainAfterExit;
    }
    // Reading stops while the page is behind; the program then blocks on the full terminal.
    if (a.flow) a.flow->wait_while_paused();
    const size_t held = raw.size();
    // Reads that come back to back become one event: room for all of it at once.
    if (held > 0 && raw.capacity() < kOutputBatch + kReadSize) raw.reserve(kOutputBatch + kReadSize);
    ssize_t n = 0;
    int error = 0;
    raw.resize_and_overwrite(held + kReadSize, [&](char* data, size_t) {
      n = ::read(reader, data + held, kReadSize);
      error = errno;
      return held + static_cast<size_t>(std::max<ssize_t>(n, 0));
    });
    if (n > 0) {
      if (!batch.empty() && batch.capacity() < kOutputBatch) batch.reserve(kOutputBatch + kReadSize);
      decoder.append(std::string_view(raw).substr(held), batch);
      // A short read does not mean the terminal is empty, and most reads of a busy terminal are
      // short: read again, and wait only when a read would block.
      if (raw.size() >= kOutputBatch || batch.size() >= kOutputBatch) send();
      continue;
    }
    send();
    if (n == 0) break;
    if (error == EINTR) continue;
    // EIO: the child and everything else on the terminal closed it.
    if (error != EAGAIN) break;
    // An idle terminal keeps no flood-sized buffer.
    if (raw.capacity() > 2 * kReadSize) std::string().swap(raw);
    wait_first = true;
  }
  if (auto rest = decoder.finish()) batch += *rest;
  send();
  a.screen->close();
  if (feeder.joinable()) feeder.join();
}

void watch_terminal_exit(WatchArgs a) {
  std::optional<int32_t> code;
  if (auto status = a.child.wait_for(std::nullopt)) code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 1;
  a.exited->exchange(true);
  if (a.child_gone) {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(a.child_gone->get(), &one, sizeof one);
  }

  std::unique_ptr<TerminalSession> removed;
  {
    auto sessions = a.sessions->lock();
    if (!sessions.broken()) {
      auto it = sessions->find(a.id);
      // The id may have been spawned again meanwhile; that newer session is not ours to retire.
      if (it != sessions->end() && it->second->exited == a.exited) {
        removed = std::move(it->second);
        sessions->erase(it);
      }
    }
  }
  removed.reset();

  if (a.pump.joinable()) a.pump.join();

  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["id"] = a.id;
  payload["code"] = exit_code_json(code);
  a.emit("terminal://exit", std::move(payload));
}

void reap_killed_terminal(std::unique_ptr<TerminalSession> session, std::shared_ptr<const Clock> clock) {
  // A pump held for the page reads on, so the child's last writes cannot block its ending.
  if (session->flow) session->flow->close();
  session->master.reset();
  session->writer.reset();
  session->screen.reset();
  const auto deadline = clock->now() + 1500ms;
  while (!session->exited->load() && clock->now() < deadline) clock->sleep_for(20ms);
  if (!session->exited->load() && session->killer) (void)session->killer->kill();
  session.reset();
}

void end_session_by_deadline(std::unique_ptr<TerminalSession> session, Clock::time_point deadline, const Clock& clock) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The release runs on a thread of its own, so one that blocks holds up the caller only until
  // the deadline.
  std::shared_ptr<TerminalSession> shared(std::move(session));
  try {
    std::thread([shared = std::move(shared), done]() mutable {
      shared.reset();
      done->store(true);
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread: the session was released while the failed start unwound
  }
  while (!done->load() && clock.now() < deadline) clock.sleep_for(5ms);
}

}  // namespace halvex::terminal
