#include "model_proxy/serve.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "../support/test_support.h"
#include "model_proxy/reservation.h"

using namespace halvex;
using namespace halvex::model_proxy;
using namespace halvex::testing;
using namespace std::chrono_literals;

TEST(ModelProxy, SettingTheUpstreamBeforeTheProxyStartedChangesNothing) {
  // The slot is process-wide; the test runner starts each test in a process of its own.
  if (model_proxy_upstream()) GTEST_SKIP() << "another test in this process started the proxy";
  set_model_proxy_upstream("http://127.0.0.1:1234");
  EXPECT_EQ(model_proxy_upstream(), nullptr);
  auto reservation = reserve_proxy_port();
  ASSERT_TRUE(reservation);
  ASSERT_TRUE(start_model_proxy(reservation->listener, nullptr));
  ASSERT_TRUE(model_proxy_upstream());
  EXPECT_EQ(*model_proxy_upstream()->lock(), "");
}

TEST(ModelProxy, ASocketThatIsNotListeningCannotBeAdopted) {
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
    std::this_thread::sleep_for(300ms);
  });
  EXPECT_EQ(err.rfind("[model_proxy] stopped: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}
