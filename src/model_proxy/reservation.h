#pragma once
// The model proxy's listening port, reserved before anything else starts so every page can be
// told the proxy's address.
#include <optional>
#include <string>

namespace halvex::model_proxy {

struct ProxyReservation {
  int listener = -1;  // IPv4 TCP socket bound to 127.0.0.1, non-blocking, not yet accepting
  std::string url;    // "http://127.0.0.1:{port}"
};

// Binds 127.0.0.1 on a system-chosen port. On failure writes "[model_proxy] not starting: {}" to
// standard error and returns nothing.
std::optional<ProxyReservation> reserve_proxy_port();

// The process-wide, set-once proxy address; empty when no port was reserved.
std::string model_proxy_url();

// Closes a reservation that nobody took over.
void release_proxy_listener(ProxyReservation& reservation);

// The page line that publishes the address: window.__HALVEX_MODEL_PROXY__ = "<url>";
std::string model_proxy_page_line(const std::string& url);

}  // namespace halvex::model_proxy
