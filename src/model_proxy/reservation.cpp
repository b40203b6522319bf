/*
 * Claims a loopback TCP port and turns the number the system picked into a URL. A successful
 * reserve_proxy_port hands the open socket to its caller and records the URL for the whole
 * process, where model_proxy_url reads it. A socket nobody serves is closed by
 * release_proxy_listener, which leaves the recorded URL as it was.
 */
#include "model_proxy/reservation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

#include "framework/core/log.h"

namespace halvex::model_proxy {
namespace {
std::once_flag g_url_once;
std::string g_url;

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }
}  // namespace

std::optional<ProxyReservation> reserve_proxy_port() {
  // The reason text is built before this runs, so close cannot overwrite the errno it reports.
  auto give_up = [](int fd, const std::string& reason) -> std::optional<ProxyReservation> {
    if (fd >= 0) ::close(fd);
    log_line("[model_proxy] not starting: " + reason);
    return std::nullopt;
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return give_up(-1, "couldn't bind reasoning proxy: " + os_error(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0)
    return give_up(fd, "couldn't bind reasoning proxy: " + os_error(errno));
  socklen_t len = sizeof addr;
  // Port 0 let the system choose, so the real number has to be read back into addr.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return give_up(fd, "no local addr: " + os_error(errno));
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return give_up(fd, "couldn't set nonblocking: " + os_error(errno));
  ProxyReservation r;
  r.listener = fd;
  r.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  // Only the first reservation sets the shared URL; a later one still gets its own in r.url.
  std::call_once(g_url_once, [&] { g_url = r.url; });
  return r;
}

// Takes no lock, so the reservation must be finished before other threads call this.
std::string model_proxy_url() { return g_url; }

void release_proxy_listener(ProxyReservation& reservation) {
  if (reservation.listener >= 0) ::close(reservation.listener);
  // With -1 stored, a second release closes nothing.
  reservation.listener = -1;
  reservation.url.clear();
}

// The JSON dump supplies the quotes and escapes, so an empty url gives an empty string literal.
std::string model_proxy_page_line(const std::string& url) {
  return "window.__HALVEX_MODEL_PROXY__ = " + nlohmann::json(url).dump() + ";";
}

}  // namespace halvex::model_proxy
