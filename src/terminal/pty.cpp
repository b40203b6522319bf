#include "terminal/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

namespace halvex::terminal {

Result<PtyPair> open_pty(uint16_t rows, uint16_t cols) {
  PtyPair pair;
  pair.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.master) return fail(os_error_text(errno));
  if (::grantpt(pair.master.get()) != 0 || ::unlockpt(pair.master.get()) != 0) return fail(os_error_text(errno));
  char name[128];
  if (int rc = ::ptsname_r(pair.master.get(), name, sizeof name); rc != 0) return fail(os_error_text(rc));
  pair.slave_path = name;
  if (auto sized = resize_pty(pair.master.get(), rows, cols); !sized) return fail(sized.error());
  // Holding a slave descriptor until the child has opened its own keeps the master from reading
  // end-of-file in between.
  pair.slave = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.slave) return fail(os_error_text(errno));
  int flags = ::fcntl(pair.master.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pair.master.get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail(os_error_text(errno));
  return pair;
}

Result<void> resize_pty(int master_fd, uint16_t rows, uint16_t cols) {
  winsize ws{};
  ws.ws_row = rows ? rows : 1;
  ws.ws_col = cols ? cols : 1;
  if (::ioctl(master_fd, TIOCSWINSZ, &ws) != 0) return fail(os_error_text(errno));
  return {};
}

bool pty_hides_input(int master_fd) {
  termios modes{};
  if (::tcgetattr(master_fd, &modes) != 0) return false;
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) == 0;
}

// ---- PtyWriter ----

struct PtyWriter::Shared {
  std::mutex mutex;
  UniqueFd fd;
  std::deque<std::string> queue;  // front() may be partly sent: `sent` bytes of it are gone
  size_t sent = 0;
  size_t queued_bytes = 0;
  bool sender_running = false;
  bool closing = false;

  // Writes as much of the queue as the terminal takes now. Called with the mutex held; never
  // blocks. False when the terminal failed; the queue is then dropped.
  bool send_queued() {
    while (!queue.empty()) {
      const std::string& chunk = queue.front();
      ssize_t n = ::write(fd.get(), chunk.data() + sent, chunk.size() - sent);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        drop_queue();
        return false;
      }
      sent += static_cast<size_t>(n);
      queued_bytes -= static_cast<size_t>(n);
      if (sent == chunk.size()) {
        queue.pop_front();
        sent = 0;
      }
    }
    return true;
  }

  void drop_queue() {
    queue.clear();
    sent = 0;
    queued_bytes = 0;
  }

  // The background sender: waits until the terminal takes input again and hands over the queue.
  static void run_sender(std::shared_ptr<Shared> self) {
    for (;;) {
      {
        std::lock_guard lock(self->mutex);
        if (self->closing || self->queue.empty()) {
          self->sender_running = false;
          return;
        }
      }
      // A bounded wait, so a release is noticed soon even when the program never reads.
      pollfd p{self->fd.get(), POLLOUT, 0};
      int r = ::poll(&p, 1, 50);
      if (r < 0 && errno != EINTR) {
        std::lock_guard lock(self->mutex);
        self->drop_queue();
        self->sender_running = false;
        return;
      }
      std::lock_guard lock(self->mutex);
      if (self->closing) {
        self->sender_running = false;
        return;
      }
      if (r > 0 && !self->send_queued()) {
        self->sender_running = false;
        return;
      }
    }
  }
};

PtyWriter::PtyWriter(UniqueFd fd) : shared_(std::make_shared<Shared>()) { shared_->fd = std::move(fd); }

PtyWriter::~PtyWriter() {
  std::lock_guard lock(shared_->mutex);
  shared_->closing = true;
  shared_->drop_queue();
  // Only the end-of-file character: a newline first would submit whatever was half typed.
  termios t{};
  if (::tcgetattr(shared_->fd.get(), &t) == 0 && t.c_cc[VEOF] != _POSIX_VDISABLE) {
    const char eof = static_cast<char>(t.c_cc[VEOF]);
    ssize_t n;
    do {
      n = ::write(shared_->fd.get(), &eof, 1);
    } while (n < 0 && errno == EINTR);
  }
  // The descriptor closes when the sender (if one still runs) lets go of the shared state.
}

Result<void> PtyWriter::write(std::string_view data) {
  std::lock_guard lock(shared_->mutex);
  Shared& s = *shared_;
  if (!s.queue.empty()) {
    s.queue.emplace_back(data);
    s.queued_bytes += data.size();
    return {};
  }
  size_t offset = 0;
  while (offset < data.size()) {
    ssize_t n = ::write(s.fd.get(), data.data() + offset, data.size() - offset);
    if (n >= 0) {
      offset += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return fail(os_error_text(errno));
    s.queue.emplace_back(data.substr(offset));
    s.queued_bytes += data.size() - offset;
    if (!s.sender_running) {
      try {
        std::thread(&Shared::run_sender, shared_).detach();
        s.sender_running = true;
      } catch (const std::system_error& e) {
        s.drop_queue();
        return fail(std::string("couldn't start the terminal's input sender: ") + e.what());
      }
    }
    return {};
  }
  return {};
}

size_t PtyWriter::queued() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->queued_bytes;
}

// ---- ChildKiller ----

Result<void> ChildKiller::kill() const {
  if (!pidfd_) return fail("no process to signal");
  if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGHUP, nullptr, 0) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace halvex::terminal
