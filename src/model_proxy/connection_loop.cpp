#include "model_proxy/connection_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <expected>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "framework/core/log.h"
#include "framework/core/unique_fd.h"

namespace halvex::model_proxy {

using Clock = std::chrono::steady_clock;

namespace {

// After running out of descriptors the listener rests this long before accepting again.
constexpr std::chrono::milliseconds kAcceptRest{100};
// Longest sleep of the loop, so deadlines are looked at even when nothing happens.
constexpr int kMaxWaitMs = 1000;

struct Job {
  std::unique_ptr<ClientConnection> client;
  IncomingRequest request;
};

struct Finished {
  std::unique_ptr<ClientConnection> client;
  bool keep = false;
};

// What the loop and the serving threads share. Serving threads hold it, so it outlives a loop
// that stopped while they were still answering.
struct Exchange {
  std::mutex mutex;
  std::condition_variable work;
  std::deque<Job> jobs;
  std::vector<Finished> finished;
  bool stopped = false;
  UniqueFd wake;  // an eventfd the serving threads signal when they hand a connection back
};

void serve_requests(std::shared_ptr<Exchange> exchange, std::shared_ptr<const ProxyContext> context) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(exchange->mutex);
      exchange->work.wait(lock, [&] { return !exchange->jobs.empty() || exchange->stopped; });
      if (exchange->jobs.empty()) return;
      job = std::move(exchange->jobs.front());
      exchange->jobs.pop_front();
    }
    bool keep = answer_proxy_request(*job.client, job.request, *context);
    std::lock_guard lock(exchange->mutex);
    if (exchange->stopped) continue;  // the connection closes here
    exchange->finished.push_back({std::move(job.client), keep});
    uint64_t one = 1;
    (void)::write(exchange->wake.get(), &one, sizeof one);
  }
}

class ConnectionLoop {
 public:
  ConnectionLoop(int listener, std::shared_ptr<const ProxyContext> context, const ConnectionLimits& limits)
      : listener_(listener), context_(std::move(context)), limits_(limits) {}

  void run();

 private:
  enum class Phase { AwaitingHead, Closing };
  struct Held {
    std::unique_ptr<ClientConnection> client;
    Phase phase = Phase::AwaitingHead;
    Clock::time_point since;     // when it began to wait
    Clock::time_point deadline;  // when waiting ends
  };

  bool start();
  bool accept_waiting();
  bool make_room();
  void watch(std::unique_ptr<ClientConnection> client, bool kept_alive);
  void on_ready(int fd);
  void advance(int fd);
  void start_closing(int fd);
  void forget(int fd);
  void take_finished();
  void expire();
  int wait_ms() const;
  void pause_accepting();

  int listener_;
  std::shared_ptr<const ProxyContext> context_;
  ConnectionLimits limits_;
  UniqueFd epoll_;
  std::shared_ptr<Exchange> exchange_ = std::make_shared<Exchange>();
  std::unordered_map<int, Held> held_;
  size_t busy_ = 0;  // connections out with the serving threads
  bool accepting_ = true;
  Clock::time_point accept_again_;
};

bool ConnectionLoop::start() {
  epoll_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  exchange_->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!epoll_ || !exchange_->wake) return false;
  for (int fd : {listener_, exchange_->wake.get()}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) return false;
  }
  // Fewer serving threads than asked for still serve; none at all cannot.
  size_t started = 0;
  for (; started < limits_.workers; ++started) {
    try {
      std::thread(serve_requests, exchange_, context_).detach();
    } catch (const std::system_error&) {
      break;
    }
  }
  if (started == 0) errno = EAGAIN;
  return started > 0;
}

void ConnectionLoop::run() {
  if (!start()) {
    log_line("[model_proxy] stopped: " + os_error_text(errno));
    ::close(listener_);
    return;
  }
  epoll_event events[64];
  for (;;) {
    int n = ::epoll_wait(epoll_.get(), events, 64, wait_ms());
    if (n < 0 && errno != EINTR) {
      log_line("[model_proxy] stopped: " + os_error_text(errno));
      break;
    }
    bool listener_failed = false;
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == exchange_->wake.get()) {
        uint64_t count = 0;
        (void)::read(fd, &count, sizeof count);
        take_finished();
      } else if (fd == listener_) {
        listener_failed = !accept_waiting();
      } else {
        on_ready(fd);
      }
    }
    if (listener_failed) break;
    if (!accepting_ && Clock::now() >= accept_again_) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = listener_;
      accepting_ = ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listener_, &ev) == 0;
      if (!accepting_) accept_again_ = Clock::now() + kAcceptRest;
    }
    expire();
  }
  {
    std::lock_guard lock(exchange_->mutex);
    exchange_->stopped = true;
    exchange_->jobs.clear();
    exchange_->finished.clear();
  }
  exchange_->work.notify_all();
  held_.clear();
  ::close(listener_);
}

int ConnectionLoop::wait_ms() const {
  auto now = Clock::now();
  auto next = now + std::chrono::milliseconds(kMaxWaitMs);
  for (const auto& [fd, held] : held_) next = std::min(next, held.deadline);
  if (!accepting_) next = std::min(next, accept_again_);
  if (next <= now) return 0;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
}

void ConnectionLoop::pause_accepting() {
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener_, nullptr);
  accepting_ = false;
  accept_again_ = Clock::now() + kAcceptRest;
}

bool ConnectionLoop::accept_waiting() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      // Errors of one connection are not the listener's end.
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        pause_accepting();
        return true;
      }
      log_line("[model_proxy] stopped: " + os_error_text(errno));
      return false;
    }
    if (!make_room()) {
      ::close(fd);  // every held connection is being answered: this one is turned away
      continue;
    }
    watch(std::make_unique<ClientConnection>(UniqueFd(fd)), false);
  }
}

// At the bound, the connection that has waited longest without a request being answered gives
// way to the new one: idle clients cannot keep new ones out.
bool ConnectionLoop::make_room() {
  if (held_.size() + busy_ < limits_.max_connections) return true;
  auto oldest = held_.end();
  for (auto it = held_.begin(); it != held_.end(); ++it)
    if (oldest == held_.end() || it->second.since < oldest->second.since) oldest = it;
  if (oldest == held_.end()) return false;
  forget(oldest->first);
  return true;
}

void ConnectionLoop::watch(std::unique_ptr<ClientConnection> client, bool kept_alive) {
  int fd = client->fd();
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.fd = fd;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) return;  // the connection closes
  auto now = Clock::now();
  bool idle = kept_alive && !client->has_partial_request();
  held_[fd] =
      Held{std::move(client), Phase::AwaitingHead, now, now + (idle ? limits_.keep_alive_idle : limits_.head_time)};
  // A kept-alive client may already have sent its next request.
  if (kept_alive) advance(fd);
}

void ConnectionLoop::on_ready(int fd) {
  auto it = held_.find(fd);
  if (it == held_.end()) return;
  Held& held = it->second;
  if (held.phase == Phase::Closing) {
    if (!held.client->drain_available()) forget(fd);
    return;
  }
  bool had_bytes = held.client->has_partial_request();
  bool open = held.client->receive_available();
  if (!had_bytes && held.client->has_partial_request())
    held.deadline = std::min(held.deadline, Clock::now() + limits_.head_time);
  advance(fd);
  auto still = held_.find(fd);
  if (!open && still != held_.end() && still->second.phase == Phase::AwaitingHead) forget(fd);
}

// Hands a complete head to the serving threads, or answers one that cannot be served.
void ConnectionLoop::advance(int fd) {
  Held& held = held_[fd];
  auto head = held.client->take_head();
  if (!head) return;
  if (!*head) {
    held.client->try_send_error(head->error().status, head->error().message);
    start_closing(fd);
    return;
  }
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  Job job{std::move(held.client), std::move(**head)};
  held_.erase(fd);
  ++busy_;
  {
    std::lock_guard lock(exchange_->mutex);
    exchange_->jobs.push_back(std::move(job));
  }
  exchange_->work.notify_one();
}

void ConnectionLoop::start_closing(int fd) {
  Held& held = held_[fd];
  held.phase = Phase::Closing;
  held.deadline = Clock::now() + limits_.close_time;
  held.client->begin_close();
}

void ConnectionLoop::forget(int fd) {
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  held_.erase(fd);
}

void ConnectionLoop::take_finished() {
  std::vector<Finished> finished;
  {
    std::lock_guard lock(exchange_->mutex);
    finished.swap(exchange_->finished);
  }
  for (auto& f : finished) {
    --busy_;
    if (f.keep) {
      watch(std::move(f.client), true);
      continue;
    }
    int fd = f.client->fd();
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) continue;
    auto now = Clock::now();
    held_[fd] = Held{std::move(f.client), Phase::AwaitingHead, now, now};
    start_closing(fd);
  }
}

void ConnectionLoop::expire() {
  auto now = Clock::now();
  std::vector<int> due;
  for (const auto& [fd, held] : held_)
    if (held.deadline <= now) due.push_back(fd);
  for (int fd : due) {
    Held& held = held_[fd];
    if (held.phase == Phase::AwaitingHead && held.client->has_partial_request()) {
      held.client->try_send_error(408, "the request head did not arrive in time");
      start_closing(fd);
    } else {
      forget(fd);
    }
  }
}

}  // namespace

ConnectionLimits limits_for_descriptor_limit(size_t descriptor_limit) {
  // An eighth of the descriptors at most: one per connection, and up to three per serving thread
  // (its kept upstream connection and its HTTP client's wake-up pair), and the loop's own three.
  size_t budget = descriptor_limit / 8;
  ConnectionLimits limits;
  limits.workers = std::clamp<size_t>(budget / 8, 2, 16);
  size_t left = budget > limits.workers * 3 + 3 ? budget - limits.workers * 3 - 3 : 0;
  limits.max_connections = std::clamp<size_t>(left, 4, 64);
  return limits;
}

void run_connection_loop(int listener, std::shared_ptr<const ProxyContext> context, const ConnectionLimits& limits) {
  ConnectionLoop(listener, std::move(context), limits).run();
}

}  // namespace halvex::model_proxy
