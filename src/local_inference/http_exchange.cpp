#include "local_inference/http_exchange.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

#include "framework/core/json_read.h"

namespace halvex::local_inference {

using Clock = std::chrono::steady_clock;

// How often a waiting exchange looks at its cancel flag and deadline.
constexpr std::chrono::milliseconds kTick{100};

struct HttpExchange::State {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  HttpRequest request;
  HttpTimeouts timeouts{};
  const std::atomic<bool>* cancel = nullptr;
  std::function<bool()> stop_check;
  std::vector<std::string> reply_headers;  // raw lines of the latest reply head

  Clock::time_point started;
  Clock::time_point last_data;
  bool head_done = false;
  bool saw_location = false;
  long status = 0;
  bool finished = false;
  CURLcode result = CURLE_OK;

  std::string early;  // body bytes that arrived before anyone asked for the body
  const std::function<bool(std::string_view)>* sink = nullptr;
  bool sink_stopped = false;

  ~State() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }

  void mark_head() {
    if (head_done) return;
    head_done = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    last_data = Clock::now();
  }

  std::string error_text() const {
    if (error_buffer[0]) return error_buffer;
    return curl_easy_strerror(result);
  }

  HttpStep drive(bool until_head);
};

namespace {

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// `prefix` is lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<HttpExchange::State*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    s->saw_location = false;
    s->reply_headers.clear();
  } else if (starts_with_nocase(line, "location:")) {
    s->saw_location = true;
  }
  if (!line.starts_with("HTTP/") && line != "\r\n" && line != "\n") s->reply_headers.emplace_back(line);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    bool interim = code < 200;
    bool followed = s->request.follow_redirects && code >= 300 && code < 400 && s->saw_location;
    if (!interim && !followed) s->mark_head();
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<HttpExchange::State*>(user);
  size_t n = size * count;
  s->mark_head();
  s->last_data = Clock::now();
  if (!s->sink) {
    s->early.append(data, n);
    return n;
  }
  if (!(*s->sink)(std::string_view(data, n))) {
    s->sink_stopped = true;
    return 0;  // ends the transfer
  }
  return n;
}

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view lower_name) {
  for (const auto& h : headers)
    if (h.first.size() == lower_name.size() && starts_with_nocase(h.first, lower_name)) return true;
  return false;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpStep HttpExchange::State::drive(bool until_head) {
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
    if (sink_stopped) return {HttpOutcome::Stopped, {}};
    if (until_head && head_done) return {HttpOutcome::Done, {}};
    if (finished) {
      if (result != CURLE_OK) return {HttpOutcome::Failed, error_text()};
      mark_head();
      return {HttpOutcome::Done, {}};
    }
    if ((cancel && cancel->load()) || (stop_check && stop_check())) return {HttpOutcome::Cancelled, {}};
    auto now = Clock::now();
    auto deadline = head_done ? last_data + timeouts.idle : started + timeouts.head;
    if (now >= deadline)
      return {HttpOutcome::TimedOut,
              head_done ? "operation timed out reading the reply" : "operation timed out waiting for the reply"};
    auto wait = std::min<Clock::duration>(kTick, deadline - now);
    int wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1;
    curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }
}

HttpExchange::HttpExchange(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpExchange::~HttpExchange() = default;

Result<std::unique_ptr<HttpExchange>> HttpExchange::start(const HttpRequest& request, const HttpTimeouts& timeouts,
                                                          const std::atomic<bool>* cancel) {
  global_init();
  auto s = std::make_unique<State>();
  s->request = request;
  s->timeouts = timeouts;
  s->cancel = cancel;
  s->easy = curl_easy_init();
  s->multi = curl_multi_init();
  if (!s->easy || !s->multi) return fail("couldn't set up an HTTP client");

  CURL* e = s->easy;
  const std::string scheme = s->request.url.substr(0, s->request.url.find(':'));
  curl_easy_setopt(e, CURLOPT_URL, s->request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  if (!request.headers_as_given) curl_easy_setopt(e, CURLOPT_USERAGENT, "halvex-desktop");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s->error_buffer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, s.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, s.get());
  // A large conversation must not wait a second for "100 Continue".
  s->headers = curl_slist_append(s->headers, "Expect:");
  if (!request.bearer_token.empty())
    s->headers = curl_slist_append(s->headers, ("Authorization: Bearer " + request.bearer_token).c_str());
  for (const auto& [name, value] : request.headers)
    s->headers = curl_slist_append(s->headers, (name + ": " + value).c_str());
  if (request.headers_as_given) s->headers = curl_slist_append(s->headers, "Accept:");
  const std::string& method = request.method;
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || method == "PUT" || method == "PATCH" || !request.body.empty()) {
    if (!request.content_type.empty())
      s->headers = curl_slist_append(s->headers, ("Content-Type: " + request.content_type).c_str());
    else if (request.headers_as_given && !has_header(request.headers, "content-type"))
      s->headers = curl_slist_append(s->headers, "Content-Type:");  // no form type of curl's own
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, s->request.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s->request.body.size()));
  }
  if (method != "GET" && method != "POST" && method != "HEAD")
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, s->request.method.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, s->headers);
  if (curl_multi_add_handle(s->multi, e) != CURLM_OK) return fail("couldn't set up an HTTP client");
  s->started = Clock::now();
  return std::unique_ptr<HttpExchange>(new HttpExchange(std::move(s)));
}

HttpStep HttpExchange::await_head() { return state_->drive(true); }

long HttpExchange::status() const { return state_->status; }

std::optional<std::string> HttpExchange::header(std::string_view name) const {
  for (std::string_view line : state_->reply_headers) {
    size_t colon = line.find(':');
    if (colon != name.size() || !starts_with_nocase(line, to_lower(name))) continue;
    std::string_view value = line.substr(colon + 1);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

void HttpExchange::set_stop_check(std::function<bool()> stop) { state_->stop_check = std::move(stop); }

HttpStep HttpExchange::read_body(const std::function<bool(std::string_view)>& sink) {
  State& s = *state_;
  if (!s.early.empty()) {
    std::string early = std::move(s.early);
    s.early.clear();
    if (!sink(early)) return {HttpOutcome::Stopped, {}};
  }
  if (s.finished)
    return s.result == CURLE_OK ? HttpStep{HttpOutcome::Done, {}} : HttpStep{HttpOutcome::Failed, s.error_text()};
  s.sink = &sink;
  HttpStep step = s.drive(false);
  s.sink = nullptr;
  return step;
}

std::string http_status_text(long status) {
  const char* reason = nullptr;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 103: reason = "Early Hints"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  return std::to_string(status) + " " + (reason ? reason : "<unknown status code>");
}

std::string json_depth_violation(std::string_view text) {
  auto at = json_nesting_exceeded_at(text);
  if (!at) return {};
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < *at; ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return "line " + std::to_string(line) + " column " + std::to_string(*at - line_start + 1);
}

namespace {

template <class Json>
Result<Json> parse_document(std::string_view text) {
  if (auto where = json_depth_violation(text); !where.empty())
    return fail("Failed to read JSON: recursion limit exceeded at " + where);
  try {
    return Json::parse(text);
  } catch (const typename Json::exception& e) {
    std::string what = e.what();
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
    if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != std::string::npos)
      what.erase(0, close + 2);
    return fail("Failed to read JSON: " + what);
  }
}

template <class Json>
Result<Json> read_body_document(HttpExchange& reply, size_t cap) {
  std::string body;
  bool too_large = false;
  HttpStep step = reply.read_body([&](std::string_view piece) {
    if (body.size() + piece.size() > cap) {
      too_large = true;
      return false;
    }
    body.append(piece);
    return true;
  });
  if (too_large) return fail("the reply is larger than " + std::to_string(cap >> 20) + " MiB");
  switch (step.outcome) {
    case HttpOutcome::Done: return parse_document<Json>(body);
    case HttpOutcome::Cancelled: return fail("cancelled");
    default: return fail(step.error);
  }
}

}  // namespace

Result<json> read_json_body(HttpExchange& reply, size_t cap) { return read_body_document<json>(reply, cap); }

Result<nlohmann::ordered_json> read_ordered_json_body(HttpExchange& reply, size_t cap) {
  return read_body_document<nlohmann::ordered_json>(reply, cap);
}

}  // namespace halvex::local_inference
