// One exchange with a model server: the head is decided on before the body, and the body reaches
// its reader as it arrives, never read ahead of it into memory.
#include "local_inference/http_exchange.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "support/http_test.h"

namespace halvex::local_inference {
namespace {

// Answers one request with `reply` in a single write, as fast as the socket takes it, then closes.
class OneReplyServer {
 public:
  explicit OneReplyServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = halvex::testing::listen_on_loopback(4, &port_);
    EXPECT_GE(listener_, 0);
    thread_ = std::thread([this] {
      int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      halvex::testing::read_request_head(c);
      halvex::testing::send_all(c, reply_);
      ::close(c);
    });
  }
  ~OneReplyServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  OneReplyServer(const OneReplyServer&) = delete;
  OneReplyServer& operator=(const OneReplyServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/models"; }

 private:
  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

constexpr std::chrono::milliseconds kLimit{10000};

// A large body written at once with its head: the head is heard before any of it, and it comes in
// pieces of the transport's reads rather than as one block gathered behind the head (which used to
// be a few hundred kilobytes here, and more behind a faster server).
TEST(HttpExchange, TheHeadComesFirstAndTheBodyIsHandedOnAsItArrives) {
  constexpr size_t kBody = 8'000'000;
  OneReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n" +
                        std::string(kBody, 'b'));
  auto exchange = HttpExchange::start({.url = server.url()}, {kLimit, kLimit, kLimit});
  ASSERT_TRUE(exchange) << exchange.error();
  long status = 0;
  size_t total = 0, largest = 0, pieces_before_head = 0;
  HttpStep step = (*exchange)->read_answer(
      [&] {
        status = (*exchange)->status();
        return true;
      },
      [&](std::string_view piece) {
        if (status == 0) ++pieces_before_head;
        total += piece.size();
        largest = std::max(largest, piece.size());
        return true;
      });
  EXPECT_EQ(step.outcome, HttpOutcome::Done) << step.error;
  EXPECT_EQ(status, 200);
  EXPECT_EQ(pieces_before_head, 0u);
  EXPECT_EQ(total, kBody);
  // One read of the transport's 16 KiB buffer at most: body read ahead behind the head would come
  // as one larger block.
  EXPECT_LE(largest, size_t{16} << 10);
}

// A refused status ends the exchange at its head; a body past the cap stops the reading there.
TEST(HttpExchange, AJsonReplyIsRefusedAtItsHeadOrAtItsCap) {
  struct Case {
    std::string reply;
    size_t cap;
    bool at_head;
    std::string message;
  };
  const std::string big(3u << 20, ' ');
  const Case cases[] = {
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 2\r\n\r\n{}", 1u << 20, true,
       "HTTP status 503 Service Unavailable from "},
      {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size() + 2) + "\r\n\r\n{}" + big, 1u << 20, false,
       "the reply is larger than 1 MiB"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n{\"a\":", 1u << 20, false, "Failed to read JSON: "},
  };
  for (const Case& c : cases) {
    OneReplyServer server(c.reply);
    auto exchange = HttpExchange::start({.url = server.url()}, {kLimit, kLimit, kLimit});
    ASSERT_TRUE(exchange) << exchange.error();
    auto document = read_json_reply(**exchange, c.cap, server.url());
    ASSERT_FALSE(document) << c.reply.substr(0, 40);
    EXPECT_EQ(document.error().at_head, c.at_head) << c.reply.substr(0, 40);
    EXPECT_TRUE(document.error().message.starts_with(c.message)) << document.error().message;
  }
  OneReplyServer good("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n{\"a\":1} ");
  auto exchange = HttpExchange::start({.url = good.url()}, {kLimit, kLimit, kLimit});
  ASSERT_TRUE(exchange) << exchange.error();
  auto document = read_json_reply(**exchange, 1u << 20, good.url());
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ((*document)["a"], 1);
}

}  // namespace
}  // namespace halvex::local_inference
