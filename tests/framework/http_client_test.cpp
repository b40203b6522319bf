// The one HTTP client's policies, row by row, against a real server on loopback: redirects and
// their schemes, caps, the time limits, the proxy rule, the client's own headers; and the
// download helper's temporary sibling, digest and rename.
#include "framework/core/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "framework/core/download.h"
#include "framework/core/sha256.h"
#include "support/http_test.h"
#include "support/test_support.h"

using namespace halvex;
using namespace halvex::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string gzip_of_hello() {
  static const unsigned char kBytes[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x48,
                                         0xcd, 0xc9, 0xc9, 0xd7, 0x51, 0x48, 0x49, 0x4d, 0xce, 0x4f, 0x49, 0x4d,
                                         0x01, 0x00, 0x77, 0xad, 0xb6, 0x30, 0x0e, 0x00, 0x00, 0x00};
  // The length is passed explicitly because the data contains zero bytes, where a plain C string
  // would end.
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes);  // "hello, decoded"
}

// A loopback server whose paths choose its behaviour; every request head it got is kept.
class RouteServer {
 public:
  // The port comes back through `port_`, and the thread starts in the constructor body, when the
  // socket is listening and the members declared after the thread, such as the mutex, already
  // exist.
  RouteServer() {
    fd_ = halvex::testing::listen_on_loopback(64, &port_);
    EXPECT_GE(fd_, 0);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  // Setting `stop_` ends the accept loop within one poll timeout and cuts short any nap. The
  // accept thread is joined before the workers, so `workers_` can no longer grow while it is
  // walked.
  ~RouteServer() {
    stop_ = true;
    accept_thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : workers_) t.join();
    ::close(fd_);
  }
  // The threads hold `this`, so the server must stay at one address for its whole life.
  RouteServer(const RouteServer&) = delete;
  RouteServer& operator=(const RouteServer&) = delete;

  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  // Returns a copy made under the lock, since workers may still be appending while a test looks at
  // the heads.
  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  // `extra` is placed before the blank line that ends the head, so each header in it must bring
  // its own CRLF. Content-Length is taken from the body, and `Connection: close` matches the close
  // at the end of serve.
  static void answer(int c, int status, const std::string& body, const std::string& extra = "") {
    halvex::testing::send_all(c, "HTTP/1.1 " + std::to_string(status) + " Some Reason\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body);
  }
  // Sleeps up to `d`, ending early when the server stops.
  void nap(std::chrono::milliseconds d) const {
    // Sleeps in 10 ms steps, so a stopping server waits about that long rather than for the whole
    // nap.
    for (auto end = std::chrono::steady_clock::now() + d; !stop_ && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(10ms);
  }

  void serve(int c) {
    std::string in = halvex::testing::read_request_head(c);
    // Keeps the CRLF of the last header but not the blank line, so a check for a header together
    // with its line end also works on the last one.
    std::string head = in.substr(0, in.find("\r\n\r\n") + 2);
    {
      // The head is recorded before any answer is sent, so a client that has its answer can rely
      // on finding its request in heads().
      std::lock_guard lock(mutex_);
      heads_.push_back(head);
    }
    // The target is the second word of the request line: `GET /ok HTTP/1.1` gives `/ok`.
    std::string target = head.substr(head.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    // A client talking to a proxy sends the whole URL as the target instead of a path, which lets
    // the same class play both the server and the proxy.
    if (target.starts_with("http://")) {  // asked as a proxy
      answer(c, 200, "via proxy");
    } else if (target.starts_with("/status/")) {
      answer(c, std::stoi(target.substr(8)), "the error page");
    } else if (target == "/to-https") {
      // Nothing here speaks TLS; the route only serves to offer a change of scheme, which the
      // client is expected to turn down before connecting.
      answer(c, 302, "", "Location: https://127.0.0.1:" + std::to_string(port_) + "/ok\r\n");
    } else if (target.starts_with("/hops/")) {
      int n = std::stoi(target.substr(6));
      // Counts down to `/ok`: `/hops/3` leads to `/hops/2`, then `/hops/1`, then `/ok`, so the
      // number in the path is the number of redirects on the way.
      answer(c, 302, "", "Location: " + (n > 1 ? "/hops/" + std::to_string(n - 1) : std::string("/ok")) + "\r\n");
    } else if (target.starts_with("/bytes/")) {
      answer(c, 200, std::string(std::stoul(target.substr(7)), 'b'));
    } else if (target == "/slow-head") {
      // Ten times the 300 ms limits tested against it, so the client's limit is what ends the
      // wait.
      nap(3s);
      answer(c, 200, "late");
    } else if (target == "/stall") {
      // Promises ten bytes, sends two and keeps the connection open, so the client has a status
      // and part of a body but no end. Closing at once would test a broken transfer instead of a
      // time limit.
      halvex::testing::send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nab");
      nap(4s);
    } else if (target == "/gzip") {
      answer(c, 200, gzip_of_hello(), "Content-Encoding: gzip\r\n");
    } else if (target == "/echo") {
      // Returns the request head as the body, which lets a test read exactly what the client sent.
      answer(c, 200, head);
    } else {
      answer(c, 200, "ok");
    }
    ::close(c);
  }

  void accept_loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms timeout is what lets the loop notice `stop_`; a plain accept would block until
      // another client came.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard lock(mutex_);
      // Each connection gets its own thread, so a slow route does not hold up the others. Finished
      // threads stay in the list until the destructor joins them.
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_thread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<std::string> heads_;
};

// The CRLF in front ties the match to the start of a header line, so `Accept:` is not found inside
// a header's value or another header's name. The comparison is case-sensitive.
bool has_line(const std::string& head, const std::string& prefix) {
  return head.find("\r\n" + prefix) != std::string::npos;
}

}  // namespace

TEST(HttpClient, EachPolicyHoldsAgainstALoopbackServer) {
  RouteServer server;
  const HttpPolicy plain{.connect = 5s};
  struct Row {
    const char* what;
    std::string path;
    // Each row's policy is the plain one, or the plain one with just the fields its title speaks
    // of changed.
    HttpPolicy policy;
    long status;
    // Status and fault are separate answers: a 500 that is asked to fail keeps its status beside
    // the fault, while a limit reached before the head leaves the status at 0.
    HttpFault fault;
    std::string body;  // expected body; "*" for any
    // Passing the cap is reported here and not as a fault: 1000 bytes under a cap of 1000 are
    // whole, and 1001 set this flag with HttpFault::None.
    bool too_large = false;
  };
  // Works on a copy of `plain`, so one row's change cannot leak into the next.
  auto with = [&](auto change) {
    HttpPolicy p = plain;
    change(p);
    return p;
  };
  const std::vector<Row> rows = {
      {"a plain answer", "/ok", plain, 200, HttpFault::None, "ok"},
      {"an error status is an answer", "/status/404", plain, 404, HttpFault::None, "the error page"},
      {"an error status fails when asked", "/status/500", with([](auto& p) { p.error_status_fails = true; }), 500,
       HttpFault::Transport, "*"},
      {"a redirect is the answer when refused", "/hops/1", plain, 302, HttpFault::None, ""},
      {"redirects are followed within the scheme", "/hops/3",
       with([](auto& p) { p.redirects = RedirectRule::SameScheme; }), 200, HttpFault::None, "ok"},
      {"too many redirects", "/hops/4", with([](auto& p) {
         p.redirects = RedirectRule::SameScheme;
         // `/hops/4` needs four redirects to reach `/ok`. With two allowed, the client ends on a
         // redirect it may not follow, so the status stays 302.
         p.max_redirects = 2;
       }),
       302, HttpFault::Redirect, "*"},
      {"no redirect from http to https within the scheme", "/to-https",
       with([](auto& p) { p.redirects = RedirectRule::SameScheme; }), 302, HttpFault::Redirect, "*"},
      {"https only refuses an http hop", "/hops/1", with([](auto& p) { p.redirects = RedirectRule::HttpsOnly; }), 302,
       HttpFault::Redirect, "*"},
      {"a body at the cap is whole", "/bytes/1000", with([](auto& p) { p.body_cap = 1000; }), 200, HttpFault::None,
       std::string(1000, 'b')},
      {"a body past the cap stops", "/bytes/1001", with([](auto& p) { p.body_cap = 1000; }), 200, HttpFault::None, "*",
       true},
      {"the whole-exchange limit", "/slow-head", with([](auto& p) { p.total = 300ms; }), 0, HttpFault::TimedOut, "*"},
      {"the head limit", "/slow-head", with([](auto& p) { p.head = 300ms; }), 0, HttpFault::TimedOut, "*"},
      {"the idle limit", "/stall", with([](auto& p) { p.idle = 300ms; }), 200, HttpFault::TimedOut, "*"},
      {"a stalled body", "/stall", with([](auto& p) { p.stall = 1s; }), 200, HttpFault::TimedOut, "*"},
      {"encoded bodies stay encoded unless asked", "/gzip", plain, 200, HttpFault::None, gzip_of_hello()},
      {"encoded bodies are decoded when asked", "/gzip", with([](auto& p) { p.decompress = true; }), 200,
       HttpFault::None, "hello, decoded"},
  };
  for (const auto& row : rows) {
    HttpResult got = http_fetch({.url = server.url(row.path)}, row.policy);
    EXPECT_EQ(got.status, row.status) << row.what;
    EXPECT_EQ(got.fault, row.fault) << row.what << ": " << got.error;
    EXPECT_EQ(got.too_large, row.too_large) << row.what;
    if (row.body != "*") {
      EXPECT_EQ(got.body, row.body) << row.what;
    }
    // A fault must come with a text, whatever its kind; the wording is left open.
    if (row.fault != HttpFault::None) {
      EXPECT_FALSE(got.error.empty()) << row.what;
    }
  }
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
  // Each address uses a scheme that common transfer libraries may know, so the refusal has to come
  // from the client's own rule. No body may come back, not even from a local file.
  for (const char* address : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
    HttpResult got = http_fetch({.url = address}, {});
    EXPECT_EQ(got.fault, HttpFault::Transport) << address;
    EXPECT_TRUE(got.body.empty()) << address;
  }
}

TEST(HttpClient, TheUsersProxyCarriesOutsideTrafficButNeverLoopback) {
  RouteServer server, proxy;
  ScopedEnv env("http_proxy", proxy.url());
  // An exemption list inherited from the machine running the tests could send the outside request
  // past the proxy, so both spellings are cleared for the length of the test.
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);

  // Uses the name `localhost` rather than the address, so the loopback rule is tested on names
  // too. Had the proxy been used, the body would read `via proxy`.
  HttpResult direct = http_fetch({.url = "http://localhost:" + std::to_string(server.port()) + "/ok"}, {});
  EXPECT_EQ(direct.body, "ok");
  // Names under `.example` are reserved and do not resolve, so only the proxy can produce an
  // answer.
  HttpResult outside = http_fetch({.url = "http://updates.halvex.example/x"}, {});
  EXPECT_EQ(outside.body, "via proxy");
  // A count of one also proves that the loopback request before it did not pass through the proxy.
  ASSERT_EQ(proxy.heads().size(), 1u);
  EXPECT_TRUE(proxy.heads()[0].starts_with("GET http://updates.halvex.example/x ")) << proxy.heads()[0];

  // With the proxy ruled out the name has to be reached directly, which fails; the unchanged count
  // then shows that the proxy was not tried.
  HttpResult never = http_fetch({.url = "http://updates.halvex.example/x"}, {.connect = 2s, .proxy = ProxyRule::Never});
  EXPECT_NE(never.fault, HttpFault::None);
  EXPECT_EQ(proxy.heads().size(), 1u);
}

TEST(HttpClient, ABareRequestCarriesOnlyItsOwnHeaders) {
  RouteServer server;
  // The echo route sends the request head back, so the checks on `usual.body` are checks on what
  // went over the wire.
  HttpResult usual =
      http_fetch({.method = "POST", .url = server.url("/echo"), .body = "x"}, {.user_agent = "halvex-desktop"});
  EXPECT_TRUE(has_line(usual.body, "User-Agent: halvex-desktop\r\n")) << usual.body;
  EXPECT_TRUE(has_line(usual.body, "Accept: */*")) << usual.body;
  EXPECT_FALSE(has_line(usual.body, "Expect:")) << usual.body;

  // The request has a body and no user agent in its policy, so a default Content-Type, Accept or
  // Expect added on the caller's behalf would show up here.
  HttpResult bare = http_fetch(
      {.method = "PUT", .url = server.url("/echo"), .headers = {{"X-Mine", "1"}}, .body = "x", .bare = true}, {});
  EXPECT_TRUE(bare.body.starts_with("PUT /echo ")) << bare.body;
  EXPECT_TRUE(has_line(bare.body, "X-Mine: 1\r\n")) << bare.body;
  for (const char* absent : {"Accept:", "Content-Type:", "User-Agent:", "Expect:"})
    EXPECT_FALSE(has_line(bare.body, absent)) << absent << " in " << bare.body;
}

// An exchange's body, read to its end ("" and a failure when it does not end well).
static std::string whole_body(HttpConnection& connection) {
  std::string body;
  // No head hook is given. The piece callback returns true to ask for more; returning false would
  // end the exchange as Stopped.
  HttpStep step = connection.read_answer({}, [&](std::string_view piece) {
    body.append(piece);
    return true;
  });
  EXPECT_EQ(step.outcome, HttpOutcome::Done) << step.error;
  return body;
}

TEST(HttpClient, AConnectionIsKeptForTheNextExchange) {
  // A server that keeps its connection open: two exchanges arrive on one accepted socket.
  int port = 0;
  int fd = halvex::testing::listen_on_loopback(4, &port);
  ASSERT_GE(fd, 0);
  std::atomic<int> accepted{0};
  std::thread server([&] {
    // Accepts once only, so a client that opened a second connection would get no answer to its
    // second request.
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    ++accepted;
    std::string in;
    char buf[4096];
    // Counts answers rather than reads, because one request may arrive over several reads.
    for (int answered = 0; answered < 2;) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      // Takes each complete head off the front of the buffer and leaves any remainder for the next
      // read. The requests have no body, so the blank line is the end of each.
      for (size_t end; (end = in.find("\r\n\r\n")) != std::string::npos; ++answered) {
        in.erase(0, end + 4);
        // Content-Length marks where the body ends, and there is no `Connection: close`, so the
        // client may keep the socket for the next exchange.
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    ::close(c);
  });
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  // Declared outside the loop because the kept socket belongs to this object; a new object for
  // each round would have nothing to reuse.
  HttpConnection connection;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(connection.start({.url = url}, {}).outcome, HttpOutcome::Done);
    std::string body = whole_body(connection);
    EXPECT_EQ(body, "hi");
    // Ends the exchange but not the object, which leaves the connection ready for the next start.
    connection.end();
  }
  // The server thread uses `fd` and `accepted` by reference, so it must finish before the socket
  // is closed and the count is read.
  server.join();
  ::close(fd);
  EXPECT_EQ(accepted, 1);
}

// The whole answer comes in one write with its head and the server closes at once: the body read
// with the head reaches the reader whole, every time.
TEST(HttpClient, ABodyThatArrivesWithItsHeadIsKeptForTheReader) {
  RouteServer server;
  // Whether head and body land in the same read depends on timing, so the exchange is repeated
  // with a new connection each time to meet both cases.
  for (int i = 0; i < 50; ++i) {
    HttpConnection connection;
    ASSERT_EQ(connection.start({.url = server.url("/bytes/300")}, {}).outcome, HttpOutcome::Done);
    std::string body = whole_body(connection);
    ASSERT_EQ(body, std::string(300, 'b')) << "exchange " << i;
  }
  // A reader that has enough after the first piece ends the exchange there.
  HttpConnection connection;
  ASSERT_EQ(connection.start({.url = server.url("/bytes/300")}, {}).outcome, HttpOutcome::Done);
  int pieces = 0;
  // On the first piece `++pieces < 1` is 1 < 1, which is false, so the reader declines at once and
  // the outcome is Stopped rather than Done.
  EXPECT_EQ(connection.read_answer({}, [&](std::string_view) { return ++pieces < 1; }).outcome, HttpOutcome::Stopped);
  EXPECT_EQ(pieces, 1);
}

// A large body the server writes at once: the head is heard first, then the body comes in pieces
// as it arrives rather than read whole behind the head (which would make a relay wait for all of
// it and hold it in memory).
TEST(HttpClient, AnAnswerReadInOneWaitHearsTheHeadFirstAndPassesTheBodyOnAsItComes) {
  RouteServer server;
  constexpr size_t kBody = 8'000'000;
  HttpConnection connection;
  ASSERT_EQ(connection.start({.url = server.url("/bytes/" + std::to_string(kBody))}, {}).outcome, HttpOutcome::Done);
  std::optional<uint64_t> announced;
  long status = 0;
  // Order and sizes are gathered in the callbacks and checked after the exchange, so one wrong
  // piece does not produce a failure for every piece.
  size_t total = 0, largest = 0, pieces_before_head = 0;
  bool head_heard = false;
  HttpStep step = connection.read_answer(
      [&] {
        head_heard = true;
        // The status and the announced length must already be readable inside the hook, since that
        // is where a relay would need them to send its own head.
        status = connection.status();
        announced = connection.content_length();
        return true;
      },
      [&](std::string_view piece) {
        if (!head_heard) ++pieces_before_head;
        total += piece.size();
        largest = std::max(largest, piece.size());
        return true;
      });
  EXPECT_EQ(step.outcome, HttpOutcome::Done);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(announced, kBody);
  EXPECT_EQ(pieces_before_head, 0u);
  EXPECT_EQ(total, kBody);
  // No piece may exceed 1 MiB (1,048,576 bytes), so 8,000,000 bytes need at least eight pieces; a
  // client that gathered the whole body first would fail here.
  EXPECT_LE(largest, size_t{1} << 20);

  // A head hook that wants no body ends the exchange before any piece.
  ASSERT_EQ(connection.start({.url = server.url("/bytes/300")}, {}).outcome, HttpOutcome::Done);
  int pieces = 0;
  // The piece callback would accept everything, so Stopped can only come from the head hook's
  // false.
  EXPECT_EQ(connection.read_answer([] { return false; }, [&](std::string_view) { return ++pieces > 0; }).outcome,
            HttpOutcome::Stopped);
  EXPECT_EQ(pieces, 0);

  // A failure before the head (nothing listens on port 1) leaves the hook uncalled.
  bool hook_called = false;
  // Starting succeeds even though nobody listens, because the failure to connect is reported by
  // read_answer and not by start.
  ASSERT_EQ(connection.start({.url = "http://127.0.0.1:1/"}, {}).outcome, HttpOutcome::Done);
  EXPECT_EQ(connection
                .read_answer(
                    [&] {
                      hook_called = true;
                      return true;
                    },
                    [](std::string_view) { return true; })
                .outcome,
            HttpOutcome::Failed);
  EXPECT_FALSE(hook_called);
}

TEST(HttpClient, AStopCheckEndsTheWait) {
  RouteServer server;
  HttpConnection connection;
  ASSERT_EQ(connection.start({.url = server.url("/slow-head")}, {}).outcome, HttpOutcome::Done);
  // The check says stop from the first time it is asked, so the wait ends as Cancelled, a
  // different outcome from a time limit or a failure.
  connection.set_stop_check([] { return true; });
  EXPECT_EQ(connection.read_answer({}, [](std::string_view) { return true; }).outcome, HttpOutcome::Cancelled);
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  // Splitting the input must not change the digest: `a` followed by `bc` has to equal `abc` hashed
  // at once.
  pieces.update("a");
  pieces.update("bc");
  EXPECT_EQ(pieces.hex(), sha256_hex("abc"));
  // One match anywhere in the list is enough, so the unusable `x` does no harm, and upper-case hex
  // matches the lower-case digest. An empty list, checked next, accepts nothing.
  EXPECT_TRUE(
      digest_accepted({"x", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"}, sha256_hex("abc")));
  EXPECT_FALSE(digest_accepted({}, sha256_hex("abc")));
}

TEST(Download, OnlyAVerifiedWholeFileTakesTheTargetsName) {
  RouteServer server;
  TempDir dir;
  fs::path target = dir / "model.bin";
  fs::path part = dir / "model.bin.part";
  const std::string body(1000, 'b');
  // Builds a plan whose cap equals the size of the good body, so the successful download also runs
  // exactly at the limit. The verify callback holds its own copy of the accepted digests because
  // it is called after this lambda has returned.
  auto plan = [&](const std::string& path, std::vector<std::string> accepted) {
    return DownloadPlan{.url = server.url(path),
                        .policy = {.connect = 5s, .body_cap = 1000},
                        .target = target,
                        .verify = [accepted](const DownloadedFile& file) -> Result<void> {
                          if (!digest_accepted(accepted, file.sha256)) return fail("wrong digest " + file.sha256);
                          return {};
                        }};
  };
  struct Row {
    const char* what;
    std::string path;
    // For the error status and the oversized body these are the true digests of what the server
    // sends, so the digest check could not be the one to refuse them; the stage named in the row
    // has to.
    std::vector<std::string> accepted;
    DownloadStage stage;
  } refused[] = {
      {"a wrong digest", "/bytes/1000", {std::string(64, '0')}, DownloadStage::Verify},
      {"an error status", "/status/404", {sha256_hex("the error page")}, DownloadStage::Status},
      {"past the cap", "/bytes/1001", {sha256_hex(std::string(1001, 'b'))}, DownloadStage::Read},
      {"no server", "", {}, DownloadStage::Request},
  };
  for (const auto& row : refused) {
    // A leftover from an earlier attempt is put in place each time, so the checks below show that
    // a failed download clears the old partial file as well as its own.
    write_file(part, "stale");
    auto p = plan(row.path, row.accepted);
    // An empty path stands for no server at all: the URL is pointed at a port where nothing
    // listens.
    if (row.path.empty()) p.url = "http://127.0.0.1:1/x";
    auto got = download_file(p);
    ASSERT_FALSE(got) << row.what;
    // The stage tells the failures apart: no connection is Request, a bad status is Status,
    // passing the cap is Read and a wrong digest is Verify.
    EXPECT_EQ(got.error().stage, row.stage) << row.what << ": " << got.error().detail;
    EXPECT_FALSE(fs::exists(target)) << row.what;
    EXPECT_FALSE(fs::exists(part)) << row.what;
  }

  // The stale bytes must not end up in the result: the size, digest and content below match the
  // served body alone.
  write_file(part, "stale");
  auto got = download_file(plan("/bytes/1000", {sha256_hex(body)}));
  ASSERT_TRUE(got) << got.error().detail;
  EXPECT_EQ(got->size, 1000u);
  EXPECT_EQ(got->sha256, sha256_hex(body));
  EXPECT_EQ(read_file(target), body);
  EXPECT_FALSE(fs::exists(part));
}

TEST(Download, AStagedFileWaitsBesideItsTargetWithItsMode) {
  RouteServer server;
  TempDir dir;
  fs::path target = dir / "program";
  // The target already exists, so the test can show that staging leaves the old content in place
  // until commit.
  write_file(target, "old");
  {
    auto staged = download_staged({.url = server.url("/bytes/10"), .target = target, .mode = 0700});
    ASSERT_TRUE(staged);
    struct stat st {};
    ASSERT_EQ(::stat(staged->file().part.c_str(), &st), 0);
    // The mask drops the file-type bits from st_mode and keeps the permission bits, so the
    // comparison is with the mode asked for.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(read_file(target), "old");
  }
  // Dropped without its commit: nothing is left beside the target.
  EXPECT_FALSE(fs::exists(dir / "program.part"));

  auto staged = download_staged({.url = server.url("/bytes/10"), .target = target});
  ASSERT_TRUE(staged);
  // Only here does the new content replace `old`; commit has to cope with a target that already
  // exists.
  ASSERT_TRUE(staged->commit());
  EXPECT_EQ(read_file(target), std::string(10, 'b'));
}
