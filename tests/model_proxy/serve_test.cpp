/*
 * Runs the model proxy on real loopback sockets and checks what clients and standard error get to
 * see. start_model_proxy can return true before the listener has proved usable, so the tests on
 * failures wait inside capture_stderr for the line that is written later.
 */
#include "model_proxy/serve.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "../support/http_test.h"
#include "../support/test_support.h"
#include "model_proxy/reservation.h"

using namespace halvex;
using namespace halvex::model_proxy;
using namespace halvex::testing;
using namespace std::chrono_literals;

namespace {

// Takes what follows the last colon, which passes over the one after the scheme: a URL ending in
// :8080 gives 8080.
int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

}  // namespace

TEST(ModelProxy, AnswersEveryRequestWithTheReasonItCannotServe) {
  auto reservation = reserve_proxy_port();
  ASSERT_TRUE(reservation);
  EXPECT_EQ(model_proxy_url(), reservation->url);
  ASSERT_TRUE(start_model_proxy(reservation->listener, nullptr));
  ASSERT_TRUE(model_proxy_upstream());
  EXPECT_EQ(*model_proxy_upstream()->lock(), "");

  int port = port_of(reservation->url);
  // A client that connects and says nothing must not hold up the others.
  int idle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  const std::string requests[] = {
      "GET /v1/models HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
  };
  for (const auto& request : requests) {
    std::string reply = http_exchange(port, request, 1500ms);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(reply.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << reply;
    std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, std::string(kProxyNotServingReason) + "\n");
  }
  ::close(idle);
}

TEST(ModelProxy, ASocketThatIsNotListeningCannotBeAdopted) {
  // The socket is never put into the listening state, yet the start still returns true; the
  // refusal shows only on standard error.
  int not_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string err = capture_stderr([&] {
    ASSERT_TRUE(start_model_proxy(not_listening, nullptr));
    std::this_thread::sleep_for(300ms);
  });
  EXPECT_EQ(err, "[model_proxy] couldn't adopt listener: Invalid argument (os error 22)\n");
}

TEST(ModelProxy, AListenerThatFailsEndsTheServingWithOneLine) {
  auto reservation = reserve_proxy_port();
  ASSERT_TRUE(reservation);
  std::string err = capture_stderr([&] {
    ASSERT_TRUE(start_model_proxy(reservation->listener, nullptr));
    std::this_thread::sleep_for(100ms);
    ::shutdown(reservation->listener, SHUT_RDWR);
    // The line is written some time after the shutdown, and ending the capture at once could miss
    // it.
    std::this_thread::sleep_for(300ms);
  });
  EXPECT_EQ(err.rfind("[model_proxy] stopped: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}
