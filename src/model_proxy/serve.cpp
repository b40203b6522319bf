#include "model_proxy/serve.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework/core/log.h"
#include "framework/core/text.h"
#include "framework/core/unique_fd.h"
#include "model_proxy/proxy_request.h"

namespace halvex::model_proxy {
namespace {

std::mutex g_upstream_mutex;
std::shared_ptr<Guarded<std::string>> g_upstream;

// How long a kept-alive connection may sit without a new request.
constexpr std::chrono::seconds kKeepAliveIdle{60};

void serve_connection(int fd, const ProxyContext& context) {
  ClientConnection client{UniqueFd(fd)};
  for (;;) {
    auto request = client.read_head(kKeepAliveIdle);
    if (!request) {
      if (request.error().status != 0) client.send_error(request.error().status, request.error().message);
      break;
    }
    if (!answer_proxy_request(client, *request, context)) break;
  }
  client.close_gracefully();
}

int listener_port(int listener) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return 0;
  return ntohs(addr.sin_port);
}

// Accepts connections until the listener fails; each connection is answered on its own thread so
// a slow client cannot hold up the others.
void serve_model_proxy(int listener, std::shared_ptr<const ProxyContext> context) {
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(listener, SOL_SOCKET, SO_TYPE, &type, &len) != 0) {
    log_line("[model_proxy] couldn't adopt listener: " + os_error_text(errno));
    ::close(listener);
    return;
  }
  len = sizeof listening;
  if (type != SOCK_STREAM || ::getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) {
    log_line("[model_proxy] couldn't adopt listener: " + os_error_text(EINVAL));
    ::close(listener);
    return;
  }
  for (;;) {
    pollfd p{listener, POLLIN, 0};
    int r = ::poll(&p, 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      log_line("[model_proxy] stopped: " + os_error_text(errno));
      break;
    }
    if (p.revents & (POLLERR | POLLNVAL)) {
      log_line("[model_proxy] stopped: " + os_error_text(p.revents & POLLNVAL ? EBADF : EIO));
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
      log_line("[model_proxy] stopped: " + os_error_text(errno));
      break;
    }
    try {
      std::thread([fd, context] { serve_connection(fd, *context); }).detach();
    } catch (const std::system_error&) {
      ::close(fd);  // no thread to answer on: the client sees the connection end
    }
  }
  ::close(listener);
}

}  // namespace

Result<void> start_model_proxy(int listener, EmitFn emit) {
  auto context = std::make_shared<ProxyContext>();
  {
    std::lock_guard g(g_upstream_mutex);
    if (!g_upstream) g_upstream = std::make_shared<Guarded<std::string>>();
    context->upstream = g_upstream;
  }
  context->emit = std::move(emit);
  context->port = listener_port(listener);
  try {
    std::thread(serve_model_proxy, listener, std::shared_ptr<const ProxyContext>(context)).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("couldn't start the serving thread: ") + e.what());
  }
  return {};
}

std::shared_ptr<Guarded<std::string>> model_proxy_upstream() {
  std::lock_guard g(g_upstream_mutex);
  return g_upstream;
}

void set_model_proxy_upstream(std::string_view upstream) {
  std::string_view base = trim_white_space(upstream);
  while (base.ends_with('/')) base.remove_suffix(1);
  while (base.ends_with("/v1")) base.remove_suffix(3);
  auto slot = model_proxy_upstream();
  if (!slot) return;
  auto value = slot->lock();
  if (!value.broken()) *value = std::string(base);
}

}  // namespace halvex::model_proxy
