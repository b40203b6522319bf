/*
 * Puts the proxy to work on an already listening socket: it builds the context that requests
 * share, then hands it and the socket to a detached thread. That thread checks the socket before
 * entering the connection loop. The upstream address lives in one process-wide slot, which
 * requests read through the context and set_model_proxy_upstream rewrites, so a new address
 * applies without a restart.
 */
#include "model_proxy/serve.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework/core/log.h"
#include "framework/core/text.h"
#include "framework/core/unique_fd.h"
#include "model_proxy/connection_loop.h"

namespace halvex::model_proxy {
namespace {

std::mutex g_upstream_mutex;
std::shared_ptr<Guarded<std::string>> g_upstream;

// Gives 0 when the port cannot be read; requests naming the real port in their Host are then
// refused.
int listener_port(int listener) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return 0;
  return ntohs(addr.sin_port);
}

// Checks that `listener` is a listening TCP socket, then serves it for as long as it works.
void serve_model_proxy(int listener, std::shared_ptr<const ProxyContext> context, ConnectionLimits limits) {
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(listener, SOL_SOCKET, SO_TYPE, &type, &len) != 0) {
    log_line("[model_proxy] couldn't adopt listener: " + os_error_text(errno));
    ::close(listener);
    return;
  }
  // getsockopt overwrites len with the size it returned, so it is set again for the next call.
  len = sizeof listening;
  if (type != SOCK_STREAM || ::getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) {
    // The calls may have succeeded on an unsuitable socket, leaving errno meaningless, so EINVAL
    // is named outright.
    log_line("[model_proxy] couldn't adopt listener: " + os_error_text(EINVAL));
    ::close(listener);
    return;
  }
  run_connection_loop(listener, std::move(context), limits);
}

// An unlimited or unreadable limit counts as 1024, which keeps the connection limits finite.
size_t descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace

Result<void> start_model_proxy(int listener, EmitFn emit) {
  auto context = std::make_shared<ProxyContext>();
  {
    std::lock_guard g(g_upstream_mutex);
    // A later start reuses the slot, so pointers already handed out keep seeing updates.
    if (!g_upstream) g_upstream = std::make_shared<Guarded<std::string>>();
    context->upstream = g_upstream;
  }
  context->emit = std::move(emit);
  context->links = std::make_shared<UpstreamLinks>();
  context->port = listener_port(listener);
  try {
    std::thread(serve_model_proxy, listener, std::shared_ptr<const ProxyContext>(context),
                limits_for_descriptor_limit(descriptor_limit()))
        .detach();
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
