// How many connections the proxy holds and for how long, against the real proxy on loopback.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "../support/http_test.h"
#include "fake_model_server.h"
#include "keep_alive_upstream.h"
#include "model_proxy/serve.h"
#include "running_proxy.h"

using namespace halvex;
using namespace halvex::model_proxy;
using namespace halvex::testing;

namespace {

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
  RunningProxy proxy;
  ASSERT_TRUE(proxy.started());
  set_model_proxy_upstream(fake.url());
  int port = proxy.port();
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
  RunningProxy proxy;
  ASSERT_TRUE(proxy.started());
  set_model_proxy_upstream(fake.url());
  int port = proxy.port();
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

// A long-running application proxies many answers: once their connections are closed, nothing of
// them may stay open, whichever way they ended (streamed, whole, refused, a client that left
// mid-stream, an upstream that could not be reached).
TEST(ModelProxyConnections, AnswersLeaveNoDescriptorBehindOnceTheirConnectionsClose) {
  std::string events;
  for (int i = 0; i < 100000; ++i) events += "data: {\"choices\":[{\"delta\":{\"content\":\"token\"}}]}\n\n";
  KeepAliveUpstream stream(events, true);
  KeepAliveUpstream whole(R"({"choices":[{"message":{"content":"hi","reasoning_content":"hm"}}]})", false);
  RunningProxy proxy;
  ASSERT_TRUE(proxy.started());
  int port = proxy.port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string post = "POST /v1/chat/completions HTTP/1.1\r\n" + host +
                           "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";

  // Closing connections end a moment after their clients do: the count once it stops falling.
  auto settled_count = [] {
    size_t count = open_descriptors();
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      size_t now = open_descriptors();
      if (now == count) break;
      count = now;
    }
    return count;
  };

  auto one_of_each = [&] {
    set_model_proxy_upstream(stream.url());
    EXPECT_EQ(status_line(http_exchange(port, post)), "HTTP/1.1 200 OK");
    // The client reads the start of the stream and leaves.
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    ::send(fd, post.data(), post.size(), MSG_NOSIGNAL);
    char buf[512];
    EXPECT_GT(::recv(fd, buf, sizeof buf, 0), 0);
    ::close(fd);
    // Once the proxy has let go of that answer, so the next request does not find its upstream
    // link still busy and open a second one (the links are bounded, but that is not what this
    // test counts).
    settled_count();
    set_model_proxy_upstream(whole.url());
    EXPECT_EQ(status_line(http_exchange(port, post)), "HTTP/1.1 200 OK");
    EXPECT_EQ(status_line(http_exchange(port, "GET /v1/models HTTP/1.1\r\nHost: elsewhere\r\n\r\n")),
              "HTTP/1.1 403 Forbidden");
    set_model_proxy_upstream("http://127.0.0.1:" + std::to_string(free_port()));
    EXPECT_EQ(status_line(http_exchange(port, post)), "HTTP/1.1 502 Bad Gateway");
  };

  one_of_each();  // the proxy's own lasting parts (its upstream link) are made here
  size_t before = settled_count();
  for (int round = 0; round < 30; ++round) one_of_each();
  EXPECT_LE(settled_count(), before);
  set_model_proxy_upstream("");
}
