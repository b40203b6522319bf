/*
 * Drives HTTP exchanges from the calling thread on a libcurl multi handle. `start` sets up the
 * easy handle and attaches it, then `read_answer` runs the loop in `drive`, where libcurl calls
 * `on_header` and `on_body` back from inside curl_multi_perform, so the head hook and the sink run
 * on that same thread. Loop and callbacks share `State`: `mark_head` settles when the final head
 * is known, and `sink_stopped` carries a refusal back to the loop. `http_fetch` and `http_stream`
 * each use a connection that lives for one exchange.
 */
#include "framework/core/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <utility>

namespace halvex {

using Clock = std::chrono::steady_clock;

namespace {

// How often a waiting exchange asks whether its answer is still wanted.
constexpr std::chrono::milliseconds kTick{100};
// A kept connection the server has not used for this long is not trusted to still be open.
constexpr long kMaxIdleConnectionSecs = 30;

// call_once lets several threads race to the first use: the late ones wait here until libcurl is
// set up.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds `text` alone, so the prefix must already be lower case: "Location: /a" matches
// "location:", while a prefix written "Location:" would match nothing.
bool starts_with_nocase(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower_prefix[i]) return false;
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Raw header lines still end in CRLF, so those count as blank too: " 42\r\n" gives "42". The
// result points into the caller's text and must not outlive it.
std::string_view trim_blank(std::string_view value) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return value;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// libcurl allocates the text, so it is copied and given back with curl_free. A part the address
// lacks gives an empty string, just like an error.
std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return "";
  std::string out = text;
  curl_free(text);
  return out;
}

// The reason phrase of a status line: "HTTP/1.1 404 Not Found" -> "Not Found".
std::string reason_of(std::string_view line) {
  size_t code = line.find(' ');
  // Without a first space, `code + 1` would wrap to 0 and search from the start again, so npos is
  // passed on. A line with no second space, such as "HTTP/1.1 200", has no phrase.
  size_t text = code == std::string_view::npos ? code : line.find(' ', code + 1);
  if (text == std::string_view::npos) return "";
  std::string out(line.substr(text + 1));
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
  return out;
}

}  // namespace

// Uses libcurl's own parser, so scheme and host are read as the transfer will read them. A text
// without a scheme is refused, not guessed at.
std::optional<HttpAddress> http_address(std::string_view text) {
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  return HttpAddress{lower(url_part(url.get(), CURLUPART_SCHEME)), url_part(url.get(), CURLUPART_HOST)};
}

bool http_loopback(const HttpAddress& address) {
  if (address.scheme != "http" && address.scheme != "https") return false;
  return address.host == "127.0.0.1" || address.host == "[::1]" || address.host == "localhost";
}

// Must stay at one address: libcurl keeps pointers to this object, to `error_buffer` and to the
// request's body while a transfer is set up.
struct HttpConnection::State {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  bool attached = false;  // `easy` is in `multi`
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  HttpClientRequest request;
  HttpPolicy policy;
  std::function<bool()> stop;
  Clock::time_point last_stop_check;
  Clock::time_point started;
  Clock::time_point last_data;

  std::vector<std::string> reply_headers;  // raw lines of the latest answer's head
  std::string reason;
  bool saw_location = false;
  bool head_done = false;
  long status = 0;
  bool finished = false;
  CURLcode result = CURLE_OK;
  // This and the next pointer refer to read_answer's arguments and are set only while it runs.
  const std::function<bool(std::string_view)>* sink = nullptr;
  const std::function<void()>* before_wait = nullptr;
  const std::function<bool()>* on_head = nullptr;  // read_answer's, until it was called
  // Set when the sink or the head hook returns false; the callbacks then return 0 to libcurl and
  // `drive` answers Stopped.
  bool sink_stopped = false;

  // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
  // the header list goes after the easy handle that refers to it.
  ~State() {
    detach();
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }

  void detach() {
    if (attached) curl_multi_remove_handle(multi, easy);
    attached = false;
  }

  // Reached from the blank line that ends a head, from the first body piece and from the end of
  // the transfer; `head_done` lets only the first of them take the status and call the hook.
  void mark_head() {
    if (head_done) return;
    head_done = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    last_data = Clock::now();
    if (on_head) {
      const auto* hook = std::exchange(on_head, nullptr);
      // An empty hook, as http_fetch passes, counts as consent to read the body.
      if (*hook && !(*hook)()) sink_stopped = true;
    }
  }

  bool following() const { return policy.redirects != RedirectRule::Refuse; }

  // Prefers the error buffer, which tells more but may name the host; the summary is libcurl's
  // fixed text for the code.
  HttpStep failure() const {
    std::string text = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(result));
    HttpFault fault = HttpFault::Transport;
    // The last status tells a refused redirect from a bad first address: an unsupported scheme
    // after a 302 is a Redirect fault, while the same error with code 0 stays Transport.
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (result == CURLE_OPERATION_TIMEDOUT)
      fault = HttpFault::TimedOut;
    else if ((result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_TOO_MANY_REDIRECTS) && code >= 300 && code < 400)
      fault = HttpFault::Redirect;
    return {HttpOutcome::Failed, std::move(text), fault, curl_easy_strerror(result)};
  }

  // Asks at once after a wait in which nothing arrived. While data keeps coming, a tick must have
  // passed since the last question, so a fast body doesn't call `stop` on each turn.
  bool stop_wanted(bool waited) {
    auto now = Clock::now();
    if (!waited && now - last_stop_check < kTick) return false;
    last_stop_check = now;
    return stop && stop();
  }

  // One limit applies at a time. With a head limit of 5 s and an idle limit of 1 s, an exchange
  // started at 0 has until 5 s; once its head comes in at 2 s, it has until 3 s, and each piece
  // moves that on.
  std::optional<Clock::time_point> deadline() const {
    if (!head_done && policy.head.count() > 0) return started + policy.head;
    if (head_done && policy.idle.count() > 0) return last_data + policy.idle;
    return std::nullopt;
  }

  HttpStep drive();
};

namespace {

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<HttpConnection::State*>(user);
  std::string_view line(data, size * count);
  bool blank = line == "\r\n" || line == "\n";
  if (line.starts_with("HTTP/")) {
    // A new status line (after "100 Continue" or a followed redirect) starts the head afresh.
    s->reply_headers.clear();
    s->saw_location = false;
    s->reason = reason_of(line);
  } else if (!blank) {
    if (starts_with_nocase(line, "location:")) s->saw_location = true;
    s->reply_headers.emplace_back(line);
  }
  if (blank) {
    // An interim answer such as 100, or a redirect about to be followed, is not the caller's
    // answer, so the hook isn't called for it. A 304, or a 302 without a Location line, is.
    long code = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    bool interim = code < 200;
    bool followed = s->following() && code >= 300 && code < 400 && s->saw_location;
    if (!interim && !followed) s->mark_head();
  }
  return s->sink_stopped ? 0 : size * count;  // 0 ends the transfer
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<HttpConnection::State*>(user);
  size_t n = size * count;
  // Makes sure the head hook has run before the first piece reaches the sink.
  s->mark_head();
  s->last_data = Clock::now();
  if (s->sink_stopped || !s->sink) return 0;  // the head hook wants no body
  if (!(*s->sink)(std::string_view(data, n))) {
    s->sink_stopped = true;
    return 0;  // ends the transfer
  }
  return n;
}

// Equal length plus a matching prefix makes this a whole-name comparison.
bool has_header(const HttpHeaders& headers, std::string_view lower_name) {
  for (const auto& h : headers)
    if (h.first.size() == lower_name.size() && starts_with_nocase(h.first, lower_name)) return true;
  return false;
}

// Limits and switches that are off are simply not set, so the handle must have been reset just
// before, or an earlier exchange's values would remain.
void apply_policy(CURL* e, const HttpPolicy& p, const std::string& url) {
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(p.connect.count()));
  if (p.total.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(p.total.count()));
  if (p.stall.count() > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(p.stall.count()));
  }
  if (p.redirects == RedirectRule::Refuse) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  } else {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, p.max_redirects);
    // A redirect never downgrades: an https exchange is never continued in the clear.
    auto address = http_address(url);
    // Under SameScheme an http address may lead only to http, so a redirect from http to https is
    // refused as well.
    bool https = p.redirects == RedirectRule::HttpsOnly || (address && address->scheme == "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http");
  }
  if (p.proxy == ProxyRule::Never)
    curl_easy_setopt(e, CURLOPT_PROXY, "");
  else
    curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  if (p.error_status_fails) curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  if (p.decompress) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  if (!p.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, p.user_agent.c_str());
  if (p.read_buffer > 0) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, p.read_buffer);
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kMaxIdleConnectionSecs);
}

}  // namespace

// Each turn lets libcurl do what it can, looks for an end, and only then considers waiting. A
// finished answer therefore wins over a stop check or a deadline that falls due in the same turn.
HttpStep HttpConnection::State::drive() {
  bool waited = false;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        finished = true;
        result = msg->data.result;
      }
    }
    // Comes before the result, because a callback that returned 0 makes libcurl report a write
    // error, which would otherwise come out as Failed.
    if (sink_stopped) return {HttpOutcome::Stopped, {}};
    if (finished) {
      if (result != CURLE_OK) return failure();
      // Covers an answer that ended without a callback marking its head; the hook may still refuse
      // here, hence the second check.
      mark_head();
      if (sink_stopped) return {HttpOutcome::Stopped, {}};
      return {HttpOutcome::Done, {}};
    }
    if (stop_wanted(waited)) return {HttpOutcome::Cancelled, {}};
    auto limit = deadline();
    auto now = Clock::now();
    if (limit && now >= *limit)
      return {HttpOutcome::TimedOut,
              head_done ? "operation timed out reading the reply" : "operation timed out waiting for the reply"};
    if (before_wait && *before_wait) (*before_wait)();
    auto wait = kTick;
    // The cast drops fractions, so 1 ms is added: 40.6 ms left waits 41, not 40, and the loop
    // doesn't wake just short of the limit. With 250 ms left the tick of 100 wins.
    if (limit)
      wait = std::min(
          wait, std::chrono::duration_cast<std::chrono::milliseconds>(*limit - now) + std::chrono::milliseconds(1));
    int ready = 0;
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), &ready);
    waited = ready == 0;
  }
}

HttpConnection::HttpConnection() : state_(std::make_unique<State>()) {}
HttpConnection::~HttpConnection() = default;

// Done means the exchange is set up, not sent: connecting and sending begin with the first
// curl_multi_perform in `read_answer`.
HttpStep HttpConnection::start(HttpClientRequest request, const HttpPolicy& policy) {
  global_init();
  State& s = *state_;
  end();
  if (!s.multi) {
    s.multi = curl_multi_init();
    // One kept connection: connections are few, and a server's descriptors are counted.
    if (s.multi) curl_multi_setopt(s.multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  if (!s.easy) s.easy = curl_easy_init();
  if (!s.multi || !s.easy) return {HttpOutcome::Failed, "couldn't set up an HTTP client", HttpFault::Transport};
  // Resetting keeps the connection cache, which belongs to the multi handle.
  curl_easy_reset(s.easy);
  // Freed only after the reset, since until then the easy handle still points to the list.
  if (s.headers) curl_slist_free_all(s.headers);
  s.headers = nullptr;
  // libcurl doesn't copy the body given as POSTFIELDS, so the request is kept here for as long as
  // the transfer may read it.
  s.request = std::move(request);
  s.policy = policy;
  s.stop = nullptr;
  s.last_stop_check = Clock::now();
  s.error_buffer[0] = '\0';
  s.reply_headers.clear();
  s.reason.clear();
  s.saw_location = false;
  s.head_done = false;
  s.status = 0;
  s.finished = false;
  s.result = CURLE_OK;
  s.sink = nullptr;
  s.before_wait = nullptr;
  s.on_head = nullptr;
  s.sink_stopped = false;

  CURL* e = s.easy;
  const HttpClientRequest& r = s.request;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  apply_policy(e, s.policy, r.url);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.error_buffer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
  // A large body must not wait a second for "100 Continue".
  s.headers = curl_slist_append(s.headers, "Expect:");
  // A name with nothing after its colon makes libcurl leave out its own header; an Accept from the
  // caller is added below and still goes out.
  if (r.bare) s.headers = curl_slist_append(s.headers, "Accept:");
  for (const auto& [name, value] : r.headers) s.headers = curl_slist_append(s.headers, (name + ": " + value).c_str());
  if (r.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (r.method == "POST" || r.method == "PUT" || r.method == "PATCH" || !r.body.empty()) {
    if (r.bare && !has_header(r.headers, "content-type"))
      s.headers = curl_slist_append(s.headers, "Content-Type:");  // no form type of the transport's own
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    // With the size given, zero bytes in the body don't cut it short.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  }
  // Only the method word is replaced: a PUT is prepared like a POST, and a DELETE without a body
  // like a GET.
  if (r.method != "GET" && r.method != "POST" && r.method != "HEAD")
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.headers);
  if (curl_multi_add_handle(s.multi, e) != CURLM_OK)
    return {HttpOutcome::Failed, "couldn't set up an HTTP client", HttpFault::Transport};
  s.attached = true;
  s.started = Clock::now();
  return {HttpOutcome::Done, {}};
}

// Belongs between `start` and `read_answer`, because `start` drops the check it finds.
void HttpConnection::set_stop_check(std::function<bool()> stop) { state_->stop = std::move(stop); }

long HttpConnection::status() const {
  const State& s = *state_;
  if (s.head_done || !s.finished) return s.status;
  // A failed exchange still tells the last status it saw (a redirect it would not follow, say).
  long code = 0;
  curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

const std::string& HttpConnection::reason() const { return state_->reason; }

// The colon's position must equal the name's length, so "content" doesn't find "Content-Type: x".
// Of repeated headers the first one wins; `headers` gives them all.
std::optional<std::string> HttpConnection::header(std::string_view name) const {
  std::string wanted = lower(name);
  for (std::string_view line : state_->reply_headers) {
    size_t colon = line.find(':');
    if (colon != wanted.size() || !starts_with_nocase(line, wanted)) continue;
    return std::string(trim_blank(line.substr(colon + 1)));
  }
  return std::nullopt;
}

HttpHeaders HttpConnection::headers() const {
  HttpHeaders out;
  for (std::string_view line : state_->reply_headers) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blank(line.substr(colon + 1))));
  }
  return out;
}

std::optional<uint64_t> HttpConnection::content_length() const {
  curl_off_t length = -1;
  // libcurl reports -1 when no length was announced, as with a chunked body.
  if (!state_->easy || curl_easy_getinfo(state_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0)
    return std::nullopt;
  return static_cast<uint64_t>(length);
}

HttpStep HttpConnection::read_answer(const std::function<bool()>& on_head,
                                     const std::function<bool(std::string_view)>& sink,
                                     const std::function<void()>& before_wait) {
  State& s = *state_;
  // Without an attached transfer the loop would have nothing that could finish, so a missing or
  // failed `start` is answered here.
  if (!s.attached) return {HttpOutcome::Failed, "couldn't set up an HTTP client", HttpFault::Transport};
  s.on_head = &on_head;
  s.sink = &sink;
  s.before_wait = &before_wait;
  HttpStep step = s.drive();
  s.on_head = nullptr;
  s.sink = nullptr;
  s.before_wait = nullptr;
  return step;
}

// Status, reason and headers stay readable until the next `start`.
void HttpConnection::end() {
  // A transfer removed before its end closes its connection; a finished one keeps it cached.
  state_->detach();
  state_->stop = nullptr;
}

HttpResult http_fetch(HttpClientRequest request, const HttpPolicy& policy) {
  HttpResult out;
  HttpConnection connection;
  HttpStep step = connection.start(std::move(request), policy);
  if (step.outcome == HttpOutcome::Done) {
    step = connection.read_answer({}, [&](std::string_view piece) {
      // A piece that would pass the cap is dropped whole: with a cap of 10 and 8 bytes held, a
      // piece of 4 leaves 8, while one of 2 still fits.
      if (out.body.size() + piece.size() > policy.body_cap) {
        out.too_large = true;
        return false;
      }
      out.body.append(piece);
      return true;
    });
  }
  out.status = connection.status();
  out.reason = connection.reason();
  out.headers = connection.headers();
  if (step.outcome == HttpOutcome::Failed || step.outcome == HttpOutcome::TimedOut) {
    // The head and idle limits come back from `drive` without a fault, so it is filled in here.
    out.fault = step.outcome == HttpOutcome::TimedOut ? HttpFault::TimedOut : step.fault;
    out.error = std::move(step.error);
    out.summary = std::move(step.summary);
  }
  return out;
}

// `on_head` may be empty, but `sink` must be callable, as `on_body` calls it without a check.
HttpStreamResult http_stream(HttpClientRequest request, const HttpPolicy& policy,
                             const std::function<void(long status, std::optional<uint64_t> length)>& on_head,
                             const std::function<bool(std::string_view)>& sink) {
  HttpStreamResult out;
  HttpConnection connection;
  HttpStep step = connection.start(std::move(request), policy);
  if (step.outcome == HttpOutcome::Done) {
    step = connection.read_answer(
        [&] {
          if (on_head) on_head(connection.status(), connection.content_length());
          return true;
        },
        sink);
  }
  out.status = connection.status();
  out.reason = connection.reason();
  out.stopped = step.outcome == HttpOutcome::Stopped;
  if (step.outcome == HttpOutcome::Failed || step.outcome == HttpOutcome::TimedOut) {
    out.fault = step.outcome == HttpOutcome::TimedOut ? HttpFault::TimedOut : step.fault;
    out.error = std::move(step.error);
  }
  return out;
}

}  // namespace halvex
