#pragma once
// How the proxy holds its connections. One thread waits on every connection that has no request
// being answered (new ones, kept-alive ones, closing ones) and gathers request heads without
// blocking; a small fixed set of serving threads answers complete requests. The connections held
// at once are bounded, so a flood of idle local connections cannot take the descriptors the rest of
// the application needs, and a slow client holds no thread while its head trickles in.
#include <chrono>
#include <cstddef>
#include <memory>

#include "model_proxy/proxy_request.h"

namespace halvex::model_proxy {

struct ConnectionLimits {
  size_t max_connections = 64;  // held at once, whatever they are doing
  size_t workers = 16;          // requests answered at once
  // From a connection's accept (or the first byte of its next request) to its complete head.
  std::chrono::milliseconds head_time{5000};
  // A kept-alive connection closes after this long without a new request.
  std::chrono::milliseconds keep_alive_idle{15000};
  // A closing connection waits this long for the client to close its side.
  std::chrono::milliseconds close_time{2000};
};

// Limits that keep the proxy's descriptors (its connections, and each serving thread's upstream
// connection and HTTP client) to a small share of `descriptor_limit`.
ConnectionLimits limits_for_descriptor_limit(size_t descriptor_limit);

// Serves `listener` (a listening, non-blocking socket, closed when serving ends) until accepting
// fails, then writes "[model_proxy] stopped: {}".
void run_connection_loop(int listener, std::shared_ptr<const ProxyContext> context, const ConnectionLimits& limits);

}  // namespace halvex::model_proxy
