// How many connections the proxy holds and for how long, against the real proxy on loopback.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>

#include "../support/http_test.h"
#include "fake_model_server.h"
#include "model_proxy/reservation.h"
#include "model_proxy/serve.h"

using namespace halvex;
using namespace halvex::model_proxy;
using namespace halvex::testing;

namespace {

int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

size_t open_descriptors() {
  size_t count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count;
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

TEST(ModelProxyConnections, AHeadThatStopsHalfwayIsAnsweredWithATimeOut) {
  FakeModelServer fake;
  auto reservation = reserve_proxy_port();
  ASSERT_TRUE(reservation);
  ASSERT_TRUE(start_model_proxy(reservation->listener, nullptr));
  set_model_proxy_upstream(fake.url());
  int port = port_of(reservation->url);
  std::string reply = http_exchange(
      port, "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Le",
      std::chrono::seconds(15));
  EXPECT_EQ(status_line(reply), "HTTP/1.1 408 Request Timeout");
  EXPECT_TRUE(fake.requests().empty());
  set_model_proxy_upstream("");  // the slot is process-wide
}

TEST(ModelProxyConnections, IdleHalfRequestsCannotTakeTheDescriptorsTheApplicationNeeds) {
  constexpr int kIdle = 1100;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kIdle + 200)
    GTEST_SKIP() << "the hard descriptor limit is too low for the idle clients";
  // The limit a desktop session usually gives the application (the test runner may give more).
  rlimit usual{1024, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);

  FakeModelServer fake;
  auto reservation = reserve_proxy_port();
  ASSERT_TRUE(reservation);
  ASSERT_TRUE(start_model_proxy(reservation->listener, nullptr));
  set_model_proxy_upstream(fake.url());
  int port = port_of(reservation->url);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string half = "POST /v1/chat/completions HTTP/1.1\r\n" + host + "Content-Le";

  // Another local process opens the idle connections: this one must keep its own descriptors.
  int ready[2], release[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    rlimit more{std::min<rlim_t>(limit.rlim_max, 4096), limit.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &more);
    int opened = 0;
    for (int i = 0; i < kIdle; ++i) {
      int fd = connect_to(port);
      if (fd < 0) continue;
      ++opened;
      ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
    }
    (void)::write(ready[1], &opened, sizeof opened);
    char c;
    (void)::read(release[0], &c, 1);  // returns when the test closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  int opened = 0;
  ASSERT_EQ(::read(ready[0], &opened, sizeof opened), static_cast<ssize_t>(sizeof opened));
  EXPECT_EQ(opened, kIdle);

  // Accepted after every idle connection above, and answered.
  std::string reply =
      http_exchange(port, "GET /v1/models HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", std::chrono::seconds(15));
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  // The rest of the process can still open descriptors (GLib needs a pipe for every main loop).
  EXPECT_LT(open_descriptors(), 256u);
  int spare[2];
  bool piped = ::pipe2(spare, O_CLOEXEC) == 0;
  EXPECT_TRUE(piped) << std::strerror(errno);
  if (piped) {
    ::close(spare[0]);
    ::close(spare[1]);
  }

  ::close(release[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  set_model_proxy_upstream("");
}
