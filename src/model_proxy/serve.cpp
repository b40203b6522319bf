#include "model_proxy/serve.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework/core/log.h"

namespace halvex::model_proxy {
namespace {

std::mutex g_upstream_mutex;
std::shared_ptr<Guarded<std::string>> g_upstream;

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Reads the request head (bounded in size and time) so the answer is not cut off by a reset.
void read_request_head(int fd) {
  std::string head;
  char buf[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (head.size() < 64 * 1024 && head.find("\r\n\r\n") == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
}

void answer_not_serving(int fd) {
  read_request_head(fd);
  std::string body = std::string(kProxyNotServingReason) + "\n";
  std::string response = "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  const char* p = response.data();
  size_t left = response.size();
  while (left > 0) {
    ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// Accepts connections until the listener fails; each connection is answered on its own thread so
// a slow client cannot hold up the others.
void serve_model_proxy(int listener) {
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(listener, SOL_SOCKET, SO_TYPE, &type, &len) != 0) {
    log_line("[model_proxy] couldn't adopt listener: " + os_error(errno));
    ::close(listener);
    return;
  }
  len = sizeof listening;
  if (type != SOCK_STREAM || ::getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 ||
      !listening) {
    log_line("[model_proxy] couldn't adopt listener: " + os_error(EINVAL));
    ::close(listener);
    return;
  }
  for (;;) {
    pollfd p{listener, POLLIN, 0};
    int r = ::poll(&p, 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      log_line("[model_proxy] stopped: " + os_error(errno));
      break;
    }
    if (p.revents & (POLLERR | POLLNVAL)) {
      log_line("[model_proxy] stopped: " + os_error(p.revents & POLLNVAL ? EBADF : EIO));
      break;
    }
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Errors of one connection (it went away, or a descriptor limit for a moment) are not the
      // listener's end.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED || errno == EPROTO ||
          errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      log_line("[model_proxy] stopped: " + os_error(errno));
      break;
    }
    try {
      std::thread(answer_not_serving, fd).detach();
    } catch (const std::system_error&) {
      answer_not_serving(fd);
    }
  }
  ::close(listener);
}

}  // namespace

Result<void> start_model_proxy(int listener, EmitFn emit) {
  (void)emit;  // the proxy's "model://thinking" reports start once it forwards requests
  {
    std::lock_guard g(g_upstream_mutex);
    if (!g_upstream) g_upstream = std::make_shared<Guarded<std::string>>();
  }
  try {
    std::thread(serve_model_proxy, listener).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("couldn't start the serving thread: ") + e.what());
  }
  return {};
}

std::shared_ptr<Guarded<std::string>> model_proxy_upstream() {
  std::lock_guard g(g_upstream_mutex);
  return g_upstream;
}

}  // namespace halvex::model_proxy
