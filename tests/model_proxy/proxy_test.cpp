// The proxy over real HTTP on loopback: libcurl as the client (raw sockets for requests no
// well-behaved client sends), the shared fake model server as the upstream.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "../support/event_recorder.h"
#include "../support/http_test.h"
#include "fake_model_server.h"
#include "keep_alive_upstream.h"
#include "model_proxy/reasoning_filter.h"
#include "model_proxy/serve.h"
#include "running_proxy.h"

using namespace halvex;
using namespace halvex::model_proxy;
using namespace halvex::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// What one transfer gave back. `code` is libcurl's result and `status` the HTTP one, and they can
// disagree: a stream that breaks off after its head leaves status 200 with a code other than
// CURLE_OK.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string head;
  std::string body;
  // Takes the name in lower case, since only the copy of the head is lowered. Lowering keeps every
  // position, so the value is cut from `head` with its case intact. The leading line break ties
  // the match to the start of a line; the 3 skips that break and the colon. A missing header and
  // an empty one both give "".
  std::string header(const std::string& lower_name) const {
    std::string lowered = head;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lowered.find("\r\n" + lower_name + ":");
    if (at == std::string::npos) return "";
    size_t start = head.find_first_not_of(' ', at + lower_name.size() + 3);
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// Designated initialisers fill this in, so callers must name the fields in the order declared
// here. An empty `body` means that none is set on the transfer.
struct Request {
  std::string method = "GET";
  std::string path;
  std::string body;
  std::vector<std::string> headers;
  std::function<void(std::string_view)> on_piece;  // each piece of the body as it arrives
};

// Holds one libcurl handle for its whole life, which is what lets successive sends reuse a
// connection. Options stay on the handle between sends. Two clients never share a connection to
// the proxy.
class Client {
 public:
  Client() : curl_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Reply send(const std::string& base, const Request& r) {
    Reply reply;
    // The plus sign turns the lambda into a plain function pointer: curl_easy_setopt is variadic
    // and cannot convert it itself. That rules out captures, so the reply and the request travel
    // through the user pointer.
    auto on_body = +[](char* data, size_t size, size_t count, void* user) -> size_t {
      auto* self = static_cast<std::pair<Reply*, const Request*>*>(user);
      self->first->body.append(data, size * count);
      // Runs inside curl_easy_perform, on the thread that called send, so a test can act while the
      // answer is still arriving. The view is good only for the length of the call.
      if (self->second->on_piece) self->second->on_piece(std::string_view(data, size * count));
      // Any other number tells libcurl that the write failed and ends the transfer.
      return size * count;
    };
    // Called for each head line, the status line included, with its line break still on.
    // Reply::header relies on those breaks.
    auto on_head = +[](char* data, size_t size, size_t count, void* user) -> size_t {
      static_cast<Reply*>(user)->head.append(data, size * count);
      return size * count;
    };
    std::pair<Reply*, const Request*> sink{&reply, &r};
    curl_slist* headers = nullptr;
    for (const auto& h : r.headers) headers = curl_slist_append(headers, h.c_str());
    // libcurl copies string options such as this one, so the temporary may go at the end of the
    // statement. The POST body and the header list are not copied and must last until the transfer
    // is over.
    curl_easy_setopt(curl_, CURLOPT_URL, (base + r.path).c_str());
    // Changes only the method word on the request line. HTTPGET below also drops a body left on
    // the handle by an earlier send, and POSTFIELDS is what attaches one, so PUT, DELETE and PATCH
    // carry their bodies the way a POST does.
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    if (r.method == "GET") curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    if (!r.body.empty()) {
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, r.body.data());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
    }
    // Set on every send, even when the list is null: that clears the pointer to the previous
    // send's list, which has been freed.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, on_head);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply);
    // Bounds a test whose answer never ends: it fails with CURLE_OPERATION_TIMEDOUT after 20
    // seconds instead of hanging.
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 20L);
    reply.code = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    return reply;
  }
  // Counts the new connections made by the last send alone, so 0 means that it reused one.
  long connections_opened() {
    long n = 0;
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &n);
    return n;
  }

 private:
  CURL* curl_;
};

// The last colon is the one before the port, as the first follows the scheme. std::stoi stops at
// the first character that is not a digit, so a path after the port does no harm.
int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// The "model://thinking" payloads from the `from`-th event on.
std::vector<json> thinking_reports(const EventRecorder& recorder, size_t from = 0) {
  // A wrong event name fails the test but its payload is still collected. Passing the size of the
  // recorder's list at some moment as `from` leaves out what earlier requests reported.
  std::vector<json> out;
  auto events = recorder.events();
  for (size_t i = from; i < events.size(); ++i) {
    const auto& e = events[i];
    EXPECT_EQ(e.name, "model://thinking");
    out.push_back(json::parse(e.payload.dump()));
  }
  return out;
}

// A proxy of its own for every test (the upstream slot is process-wide, as in the application).
class ModelProxyTest : public ::testing::Test {
 protected:
  // The proxy gets the recorder's emitter, so its reports land in `recorder_`. A fatal failure
  // here keeps the test body from running. No upstream is set, because one test needs to see the
  // proxy without it.
  void SetUp() override {
    running_.emplace(recorder_.emitter());
    ASSERT_TRUE(running_->started());
    proxy_ = running_->url();
  }
  void TearDown() override { running_.reset(); }
  void point_at_fake() { set_model_proxy_upstream(fake_.url()); }
  std::string raw(const std::string& request) { return http_exchange(port_of(proxy_), request); }

  // The recorder and the fake server are declared before the proxy, so they outlive it even if
  // TearDown does not get to run.
  EventRecorder recorder_;
  FakeModelServer fake_;
  std::optional<RunningProxy> running_;
  std::string proxy_;
  Client client_;
};

// The braces build {"choices":[{"index":0,"delta":...,"finish_reason":null}]}: a list made only of
// string-keyed pairs becomes an object, any other list an array. Removing or adding one pair of
// braces changes the shape.
json event(const json& delta, const json& finish = nullptr) {
  return {{"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}}};
}

}  // namespace

TEST_F(ModelProxyTest, AnswersUnavailableUntilAnUpstreamIsSetThenForwardsPathAndQuery) {
  Reply before = client_.send(proxy_, {.path = "/v1/models"});
  EXPECT_EQ(before.status, 503);
  EXPECT_EQ(before.body, "reasoning proxy has no upstream configured yet");
  EXPECT_EQ(before.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(fake_.requests().empty());

  // Surrounding spaces, the trailing slash and the /v1 are all trimmed. Request paths bring their
  // own /v1, so keeping it here would send /v1/v1/models upstream.
  set_model_proxy_upstream("  " + fake_.url() + "/v1/ ");
  EXPECT_EQ(*model_proxy_upstream()->lock(), fake_.url());
  // The stray space after the comma is deliberate test data: parsing the answer and writing it out
  // again would lose it, so the comparison below shows that the bytes are passed as they came.
  fake_.set_models(R"({"object":"list", "data":[{"id":"m1"}]})");
  Reply models = client_.send(proxy_, {.path = "/v1/models?x=1&y=%2F"});
  EXPECT_EQ(models.status, 200);
  EXPECT_EQ(models.body, R"({"object":"list", "data":[{"id":"m1"}]})");
  EXPECT_EQ(models.header("content-type"), "application/json");
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0]["target"], "/v1/models?x=1&y=%2F");

  // A repeated suffix goes too: /v1/v1// leaves just the address. Only the stored value is checked
  // and nothing is sent to it.
  set_model_proxy_upstream("http://127.0.0.1:1/v1/v1//");
  EXPECT_EQ(*model_proxy_upstream()->lock(), "http://127.0.0.1:1");
}

TEST_F(ModelProxyTest, ForwardsMethodBodyAndTheClientsHeadersButNotTheHopsOwn) {
  point_at_fake();
  std::string body = R"({"model":"m","messages":[{"role":"user","content":"hi"}]})";
  // X-Hop is dropped because the Connection header names it, which makes it a header for this hop
  // only; no fixed list of names could cover that. X-Trace is not named there and must get
  // through.
  Reply reply =
      client_.send(proxy_, {.method = "POST",
                            .path = "/v1/chat/completions",
                            .body = body,
                            .headers = {"Authorization: Bearer tok", "Content-Type: application/json", "X-Trace: 7",
                                        "Connection: keep-alive, X-Hop", "X-Hop: only for the proxy",
                                        "Keep-Alive: timeout=5", "Proxy-Authorization: Basic abc", "TE: trailers"}});
  EXPECT_EQ(reply.status, 200);
  ASSERT_EQ(fake_.requests().size(), 1u);
  json seen = fake_.requests()[0];
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["body"], json::parse(body));
  json headers = seen["headers"];
  EXPECT_EQ(headers["authorization"], "Bearer tok");
  EXPECT_EQ(headers["content-type"], "application/json");
  EXPECT_EQ(headers["x-trace"], "7");
  EXPECT_EQ(headers["host"], fake_.url().substr(7));
  EXPECT_EQ(headers["content-length"], std::to_string(body.size()));
  // The client's list above has neither accept-encoding nor expect, so these two check that the
  // proxy adds none of its own.
  for (const char* dropped : {"x-hop", "keep-alive", "proxy-authorization", "te", "accept-encoding", "expect"})
    EXPECT_FALSE(headers.contains(dropped)) << dropped;

  // Methods the model server does not serve still reach it as they were sent.
  for (const char* method : {"PUT", "DELETE", "PATCH"}) {
    Reply other = client_.send(proxy_, {.method = method, .path = "/v1/files/f1", .body = "{}"});
    EXPECT_EQ(other.status, 404) << method;
    EXPECT_EQ(fake_.requests().back()["method"], method);
    EXPECT_EQ(fake_.requests().back()["target"], "/v1/files/f1");
  }
  // Every exchange above went over one kept-alive connection.
  EXPECT_EQ(client_.connections_opened(), 0);
}

TEST_F(ModelProxyTest, WholeAnswersLoseTheirReasoningAndPassEverythingElseAsReceived) {
  point_at_fake();
  struct Case {
    json step;
    long status;
    std::string type;
    std::string body;
  };
  // The `id` after the choices shows that member order survives filtering, and the oddly spaced
  // body that an answer without reasoning is not rewritten. With an empty content type the answer
  // counts as JSON and is still filtered. The 429 body keeps its top-level "reasoning".
  const Case cases[] = {
      {{{"body", R"({"choices":[{"message":{"content":"hi","reasoning_content":"r"}}],"id":"1"})"}},
       200,
       "application/json",
       R"({"choices":[{"message":{"content":"hi"}}],"id":"1"})"},
      {{{"body", R"({ "choices" : [ ] })"}}, 200, "application/json", R"({ "choices" : [ ] })"},
      {{{"body", R"({"choices":[{"message":{"reasoning":"r"}}]})"}, {"contentType", ""}},
       200,
       "application/json",
       R"({"choices":[{"message":{}}]})"},
      {{{"body", "plain words"}, {"contentType", "text/plain; charset=utf-8"}},
       200,
       "text/plain; charset=utf-8",
       "plain words"},
      {{{"status", 429}, {"body", R"({"error":"busy","reasoning":"kept"})"}, {"headers", {{"Retry-After", "3"}}}},
       429,
       "application/json",
       R"({"error":"busy","reasoning":"kept"})"},
      {{{"status", 500}, {"body", "boom"}}, 500, "application/json", "boom"},
  };
  for (const auto& c : cases) {
    fake_.push_reply(c.step);
    Reply reply = client_.send(proxy_, {.method = "POST", .path = "/v1/chat/completions", .body = "{}"});
    EXPECT_EQ(reply.status, c.status) << c.step;
    EXPECT_EQ(reply.header("content-type"), c.type) << c.step;
    EXPECT_EQ(reply.body, c.body) << c.step;
    EXPECT_EQ(reply.header("retry-after"), "") << "no other header of the upstream is passed on";
  }
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(ModelProxyTest, StreamsAreRewrittenInOrderAndReportTheReasoningPhase) {
  point_at_fake();
  // The second pass sends the same frames a byte at a time: where the network cuts the stream must
  // not change the output or the reports.
  for (bool byte_by_byte : {false, true}) {
    size_t mark = recorder_.events().size();
    fake_.push_reply(
        {{"byteByByte", byte_by_byte},
         {"frames",
          {"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n",
           "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"reasoning_content\":\"x\"}}]}\n\n",
           "data: {\"choices\":[{\"delta\":{\"content\":\"A\",\"reasoning\":\"y\"}}]}\n\n",
           "data:{\"choices\":[{\"delta\":{\"reasoning_content\":\"z\"}}]}\n\n",
           "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"q\"},\"finish_reason\":\"stop\"}]}\n\n",
           "data: [DONE]\n\n"}}});
    Reply reply = client_.send(proxy_, {.method = "POST", .path = "/v1/chat/completions", .body = "{}"});
    EXPECT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "text/event-stream");
    EXPECT_EQ(reply.header("cache-control"), "no-cache");
    // The second event holds nothing but a role and reasoning, so its data line goes and only its
    // blank line is left. A rewritten line ends in two line breaks, which with the upstream's
    // blank line makes three; extra blank lines mean nothing in an event stream. "data:" without
    // the space passes unread, reasoning included. The fifth event has an empty delta but stays
    // for its finish_reason.
    EXPECT_EQ(reply.body,
              "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n"
              "\n"
              "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\n\n"
              "data:{\"choices\":[{\"delta\":{\"reasoning_content\":\"z\"}}]}\n\n"
              "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n\n"
              "data: [DONE]\n\n");
    // One pair for the whole stream, although four of its events carry reasoning: what comes after
    // the first content does not open a second phase.
    std::vector<json> expected = {{{"active", true}}, {{"active", false}}};
    EXPECT_EQ(thinking_reports(recorder_, mark), expected);
  }
}

TEST_F(ModelProxyTest, AStreamThatEndsOrBreaksWhileReasoningTurnsTheReportOff) {
  point_at_fake();
  // No content and no finish reason follow the reasoning, so only the end of the stream can bring
  // the closing report.
  fake_.push_reply({{"events", {event({{"reasoning_content", "still thinking"}})}}, {"done", false}});
  Reply ended = client_.send(proxy_, {.method = "POST", .path = "/v1/chat/completions", .body = "{}"});
  EXPECT_EQ(ended.code, CURLE_OK);
  EXPECT_EQ(ended.body, "\n");
  EXPECT_EQ(thinking_reports(recorder_), (std::vector<json>{{{"active", true}}, {{"active", false}}}));

  size_t mark = recorder_.events().size();
  fake_.push_reply({{"frames",
                     {"data: {\"choices\":[{\"delta\":{\"content\":\"par\"}}]}\n\n",
                      "data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\"}}]}\n\n"}},
                    {"end", "abort"}});
  Client fresh;
  Reply broken = fresh.send(proxy_, {.method = "POST", .path = "/v1/chat/completions", .body = "{}"});
  EXPECT_NE(broken.code, CURLE_OK) << "the client must see that the answer broke off";
  // What came before the break is still delivered. Two of the line breaks close the content event
  // and the third is the blank line left from the dropped reasoning event.
  EXPECT_EQ(broken.body, "data: {\"choices\":[{\"delta\":{\"content\":\"par\"}}]}\n\n\n");
  EXPECT_EQ(thinking_reports(recorder_, mark), (std::vector<json>{{{"active", true}}, {{"active", false}}}));
}

TEST_F(ModelProxyTest, TokensPassOneByOneUncompressedEvenWhenTheClientAcceptsGzip) {
  point_at_fake();
  fake_.push_reply({{"frames",
                     {"data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n\n",
                      {{"hold", true}},
                      "data: {\"choices\":[{\"delta\":{\"content\":\"second\"}}]}\n\n"}}});
  // The second token is only sent once the client has the first: a proxy that buffered or
  // compressed the stream would never deliver it and the request would time out.
  bool released = false;
  Reply reply = client_.send(proxy_, {.method = "POST",
                                      .path = "/v1/chat/completions",
                                      .body = "{}",
                                      .headers = {"Accept-Encoding: gzip, br"},
                                      .on_piece = [&](std::string_view piece) {
                                        // The flag lets the held frame go just once. It needs no
                                        // lock, since this callback runs on the test's own thread.
                                        if (!released && piece.find("first") != std::string_view::npos) {
                                          released = true;
                                          fake_.release();
                                        }
                                      }});
  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_TRUE(released);
  EXPECT_EQ(reply.header("content-encoding"), "");
  EXPECT_EQ(reply.body,
            "data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n\n"
            "data: {\"choices\":[{\"delta\":{\"content\":\"second\"}}]}\n\n");
  // The client's wish for gzip is not passed on, so the upstream has no reason to compress events
  // that the proxy has to read.
  EXPECT_FALSE(fake_.requests()[0]["headers"].contains("accept-encoding"));
}

TEST_F(ModelProxyTest, RefusesTargetsThatAreNotPathsAndHostsThatAreNotItself) {
  point_at_fake();
  int port = port_of(proxy_);
  // The correct Host line, used in the cases that test something else, so that each is refused for
  // its own fault and not for its host.
  std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  struct Case {
    std::string request;
    std::string status_line;
  };
  const Case cases[] = {
      {"GET @evil.example/x?y=1 HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET http://other.example/v1/models HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET * HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /v1/models HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      {"GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port + 1) + "\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      {"GET /v1/models HTTP/1.0\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      {"GET /v1/models HTTP/1.1\r\n" + host + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"GET /v1/models HTTP/1.1\r\n" + host + "X Bad: 1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /v1/models HTTP/2.0\r\n" + host + "\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
      // Two Host headers, even both naming the proxy: which one counts is up to each reader.
      {"GET /v1/models HTTP/1.1\r\n" + host + host + "\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /v1/models HTTP/1.1\r\n" + host + "host: evil.example\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    std::string reply = raw(c.request);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.status_line) << c.request;
  }
  EXPECT_TRUE(fake_.requests().empty()) << "nothing may reach the upstream";

  // The same with the proxy's own name reaches it, by either name.
  for (const char* name : {"127.0.0.1", "localhost"}) {
    std::string reply = raw("GET /v1/models HTTP/1.1\r\nHost: " + std::string(name) + ":" + std::to_string(port) +
                            "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK") << name;
  }
  EXPECT_EQ(fake_.requests().size(), 2u);
}

TEST_F(ModelProxyTest, ChunkedRequestBodiesAreForwardedWhole) {
  point_at_fake();
  int port = port_of(proxy_);
  // Chunk sizes are hexadecimal: 5 bytes, then 16 for 22, which makes the 27 expected as
  // content-length below. The cut falls inside a member name, and the ";ext=1" extension must not
  // end up in the body.
  std::string reply =
      raw("POST /v1/chat/completions HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
          "\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
          "5\r\n{\"mes\r\n"
          "16;ext=1\r\nsages\":[],\"model\":\"m\"}\r\n0\r\n\r\n");
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK");
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0]["body"], json::parse(R"({"messages":[],"model":"m"})"));
  EXPECT_EQ(fake_.requests()[0]["headers"]["content-length"], "27");
}

TEST_F(ModelProxyTest, AnUpstreamThatCannotBeReachedOrIsNotWebIsABadGateway) {
  // The gopher address names the fake server's live port, so its 502 comes from the scheme and not
  // from a refused connection.
  const std::string upstreams[] = {"http://127.0.0.1:" + std::to_string(free_port()), "file:///etc",
                                   "gopher://127.0.0.1:" + std::to_string(fake_.port()), "not an address"};
  for (const auto& upstream : upstreams) {
    set_model_proxy_upstream(upstream);
    Reply reply = client_.send(proxy_, {.path = "/v1/models"});
    EXPECT_EQ(reply.status, 502) << upstream;
    // rfind with position 0 only tests the start of the text; the rest depends on the cause.
    EXPECT_EQ(reply.body.rfind("upstream unreachable: ", 0), 0u) << reply.body;
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
  }
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ModelProxyTest, RedirectsAreAnsweredNotFollowed) {
  point_at_fake();
  fake_.set_models_reply({{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:1/elsewhere"}}}, {"body", ""}});
  Reply reply = client_.send(proxy_, {.path = "/v1/models"});
  EXPECT_EQ(reply.status, 302);
  // The target is withheld as well, so the client is not sent round the proxy to the upstream's
  // address.
  EXPECT_EQ(reply.header("location"), "");
  EXPECT_EQ(fake_.requests().size(), 1u);
}

TEST_F(ModelProxyTest, AClientThatLeavesMidStreamEndsTheUpstreamRequest) {
  point_at_fake();
  // The hold keeps the upstream answer open after the reasoning event, so nothing but the client's
  // leaving can end it.
  fake_.push_reply({{"frames", {"data: {\"choices\":[{\"delta\":{\"reasoning\":\"hm\"}}]}\n\n", {{"hold", true}}}}});
  int port = port_of(proxy_);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string request = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nContent-Length: 2\r\n\r\n{}";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // Waiting for the first report proves that the stream is under way before the socket closes;
  // closing sooner would test a request that never began to stream.
  ASSERT_TRUE(recorder_.wait_until([](const auto& events) { return !events.empty(); }));
  ::close(fd);
  // The upstream sees its client go (its held reply ends) and the reasoning report is closed.
  ASSERT_TRUE(recorder_.wait_until([](const auto& events) { return events.size() == 2; }));
  EXPECT_EQ(thinking_reports(recorder_), (std::vector<json>{{{"active", true}}, {{"active", false}}}));
  // Polls for up to 5 seconds (200 times 25 ms), as the fake notes the end of its reply some time
  // after the client has gone.
  for (int i = 0; i < 200 && fake_.requests()[0]["endMs"] == 0; ++i) std::this_thread::sleep_for(25ms);
  EXPECT_NE(fake_.requests()[0]["endMs"], 0);
}

TEST_F(ModelProxyTest, AStreamLineThatNeverEndsIsBrokenOffAtTheCap) {
  point_at_fake();
  std::string long_line =
      "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(1024 * 1024, 'a') + "\"}}]}\n\n";
  // A long line under the cap passes whole; a line that has no end past the cap ends the answer
  // with an error instead of being kept while it grows.
  fake_.push_reply({{"frames", {long_line, std::string(kMaxStreamLine + 1, 'x')}}, {"end", "stall"}});
  Reply reply = client_.send(proxy_, {.method = "POST", .path = "/v1/chat/completions", .body = "{}"});
  EXPECT_NE(reply.code, CURLE_OK) << "the client must see that the answer broke off";
  EXPECT_NE(reply.code, CURLE_OPERATION_TIMEDOUT) << "the proxy, not the client's time limit, ends the answer";
  // The head had gone out before the endless line was met, so the status can no longer change: a
  // broken transfer is the only way left to report the error.
  EXPECT_EQ(reply.status, 200);
  // None of the endless line reaches the client, not even the part below the cap.
  EXPECT_EQ(reply.body, long_line);
  // The stalled upstream exchange was ended by the proxy, so the server saw its client go.
  for (int i = 0; i < 200 && fake_.requests()[0]["endMs"] == 0; ++i) std::this_thread::sleep_for(25ms);
  EXPECT_NE(fake_.requests()[0]["endMs"], 0);
}

TEST_F(ModelProxyTest, AnswersNestedDeeperThanAnyRealOnePassUnreadAndTheProxyGoesOn) {
  point_at_fake();
  std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // The delta has a "reasoning" member that would normally be removed. Finding it in the output
  // shows that the line was passed on unread because of its depth of 200000 arrays.
  std::string line = "data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\",\"x\":" + deep + "}}]}\n\n";
  fake_.push_reply({{"frames", {line}}});
  Reply streamed = client_.send(proxy_, {.method = "POST", .path = "/v1/chat/completions", .body = "{}"});
  EXPECT_EQ(streamed.code, CURLE_OK);
  EXPECT_EQ(streamed.body, line);

  std::string body = "{\"choices\":[{\"message\":{\"reasoning_content\":\"r\",\"x\":" + deep + "}}]}";
  fake_.push_reply({{"body", body}});
  Reply whole = client_.send(proxy_, {.method = "POST", .path = "/v1/chat/completions", .body = "{}"});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, body);
  EXPECT_TRUE(recorder_.events().empty());

  // An ordinary answer afterwards is filtered again, so the deep ones neither ended the proxy nor
  // switched its filter off.
  fake_.push_reply({{"body", R"({"choices":[{"message":{"content":"hi","reasoning":"r"}}]})"}});
  Reply after = client_.send(proxy_, {.method = "POST", .path = "/v1/chat/completions", .body = "{}"});
  EXPECT_EQ(after.body, R"({"choices":[{"message":{"content":"hi"}}]})");
}

TEST_F(ModelProxyTest, UpstreamConnectionsAreKeptBetweenRequests) {
  // The shared fake server closes after every answer and could not show reuse, so this test needs
  // an upstream that keeps its connections open.
  KeepAliveUpstream upstream(R"({"choices":[{"message":{"content":"hi","reasoning":"r"}}]})", false);
  set_model_proxy_upstream(upstream.url());
  for (int i = 0; i < 3; ++i) {
    Reply reply = client_.send(proxy_, {.method = "POST", .path = "/v1/chat/completions", .body = "{}"});
    EXPECT_EQ(reply.body, R"({"choices":[{"message":{"content":"hi"}}]})");
  }
  // Separate clients, one after the other, share the kept connection too.
  for (int i = 0; i < 2; ++i) {
    // Each pass closes its own connection to the proxy, so the one upstream connection counted
    // below cannot belong to a client's connection.
    Client other;
    EXPECT_EQ(other.send(proxy_, {.path = "/v1/models"}).status, 200);
  }
  // Three sends from the first client and one from each of the two others make 5 requests, all
  // over 1 connection.
  EXPECT_EQ(upstream.requests(), 5);
  EXPECT_EQ(upstream.connections(), 1);
}
