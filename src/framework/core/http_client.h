#pragma once
// The one HTTP client (libcurl underneath, initialised once). Every caller states its rules in an
// HttpPolicy: time limits, whether redirects are followed and to which schemes, whether the
// user's proxy may see the exchange, and how much of a body is read. Only http and https are ever
// spoken and certificates are always checked; no caller can turn either off.
//
// Three ways to use it: http_fetch reads a whole body into memory, http_stream hands the body on
// piece by piece, and HttpConnection drives an exchange from the calling thread (a hook on the
// head, then the body, with a stop check) and keeps its connection for the next exchange.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvex {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

enum class RedirectRule {
  Refuse,      // a redirect is the answer itself
  SameScheme,  // followed only within the first address's scheme
  HttpsOnly,   // followed only to https (an http loopback address may still lead to https)
};

enum class ProxyRule {
  LoopbackDirect,  // the user's proxy carries outside traffic; this machine is always reached directly
  Never,           // no proxy at all, whatever the environment says
};

struct HttpPolicy {
  std::chrono::milliseconds connect{30000};
  std::chrono::milliseconds total{0};  // the whole exchange; 0 for no limit
  std::chrono::milliseconds head{0};   // from the start until the answer's head; 0 for no limit
  std::chrono::milliseconds idle{0};   // after the head, between pieces of the body; 0 for no limit
  std::chrono::seconds stall{0};       // fails when under 1 byte a second arrives for this long; 0: off
  RedirectRule redirects = RedirectRule::Refuse;
  long max_redirects = 10;
  ProxyRule proxy = ProxyRule::LoopbackDirect;
  size_t body_cap = 16u << 20;      // http_fetch: a longer body ends the exchange as too large
  bool error_status_fails = false;  // a status of 400 or more fails the exchange (the transport's text)
  bool decompress = false;          // offers every encoding the client reads and hands on decoded bytes
  std::string user_agent;           // none when empty
  long read_buffer = 0;             // the transport's receive buffer; 0 for its default
};

struct HttpClientRequest {
  std::string method = "GET";  // any method; "HEAD" asks for no body
  std::string url;
  HttpHeaders headers;  // sent as given
  std::string body;     // sent with POST, PUT and PATCH, and with any method when not empty
  // None of the client's own defaults (an Accept header, a form content type): the request
  // carries exactly `headers` plus what the transfer needs.
  bool bare = false;
};

enum class HttpOutcome {
  Done,       // the answer ended
  Stopped,    // the head hook or the body sink asked to stop
  Cancelled,  // the stop check said the answer is no longer wanted
  TimedOut,   // the policy's head or idle limit passed
  Failed,     // the exchange failed; `error` says how
};

enum class HttpFault {
  None,
  Transport,  // could not connect, broken off, an error status under `error_status_fails`, ...
  TimedOut,   // the transport's own limits: connect, total, stall
  Redirect,   // a redirect the policy refuses (another scheme, too many)
};

struct HttpStep {
  HttpOutcome outcome = HttpOutcome::Done;
  std::string error;  // the client's text for Failed and TimedOut
  HttpFault fault = HttpFault::None;
  std::string summary;  // Failed: the transport's short name of the failure, without any address
};

class HttpConnection {
 public:
  HttpConnection();
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sends `request`; the answer is read by read_answer (where an address that is not http or https
  // fails). Fails only when the client cannot be set up. Ends any earlier exchange first.
  HttpStep start(HttpClientRequest request, const HttpPolicy& policy);
  // Asked about every 100 ms while waiting (and whenever nothing arrived); true ends the wait
  // as Cancelled.
  void set_stop_check(std::function<bool()> stop);
  // The final answer's status (0 before any), reason phrase and header lines.
  long status() const;
  const std::string& reason() const;
  // The header `name` (any case) without surrounding white space; nothing when absent.
  std::optional<std::string> header(std::string_view name) const;
  HttpHeaders headers() const;
  // The body's announced length, once the head is in.
  std::optional<uint64_t> content_length() const;
  // Waits for the answer's head and calls `on_head` (status and headers can be read there; false
  // reads no body, Stopped), then hands each piece of the body to `sink` as it arrives; `sink`
  // returns false to stop reading. The head and the body are read in one wait, so nothing of the
  // body is read ahead of `sink` and held. `before_wait` (may be empty) is called whenever no more
  // bytes are there for now, before the connection waits for more. A failure before the head
  // leaves `on_head` uncalled.
  HttpStep read_answer(const std::function<bool()>& on_head, const std::function<bool(std::string_view)>& sink,
                       const std::function<void()>& before_wait = {});
  // Ends the exchange. The connection is kept for the next one only when the answer was read whole.
  void end();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

struct HttpResult {
  long status = 0;  // 0 when no answer came
  std::string reason;
  HttpHeaders headers;
  std::string body;
  bool too_large = false;  // the body passed the policy's cap; reading stopped there
  HttpFault fault = HttpFault::None;
  std::string error;    // the transport's text when `fault` is not None
  std::string summary;  // its short name of the failure, without any address
};

// One exchange with its whole body in memory, at most `policy.body_cap` bytes.
HttpResult http_fetch(HttpClientRequest request, const HttpPolicy& policy);

// One exchange whose body goes to `sink` piece by piece (false ends it, leaving `fault` None and
// `stopped` set); `on_head` hears the status and the announced length before the first piece.
struct HttpStreamResult {
  long status = 0;
  std::string reason;
  HttpFault fault = HttpFault::None;
  std::string error;
  bool stopped = false;
};
HttpStreamResult http_stream(HttpClientRequest request, const HttpPolicy& policy,
                             const std::function<void(long status, std::optional<uint64_t> length)>& on_head,
                             const std::function<bool(std::string_view)>& sink);

// The lower-case scheme and the host of an address as the client reads it; nullopt when it
// cannot be read.
struct HttpAddress {
  std::string scheme;
  std::string host;  // IPv6 hosts keep their brackets: "[::1]"
};
std::optional<HttpAddress> http_address(std::string_view url);

// Whether an address is this machine's: http or https to 127.0.0.1, [::1] or localhost.
bool http_loopback(const HttpAddress& address);

}  // namespace halvex
