/*
 * Adapts the core HTTP client to this namespace's exchange type and turns a reply into one JSON
 * document. start() translates the request and its limits and installs the stop check;
 * read_answer() then drives the reply through the caller's two hooks. The JSON readers are built
 * on read_answer(): they refuse error statuses at the head, collect the body under a cap, check
 * its nesting before parsing, and sort each failure into head or body for the caller's wording.
 */
#include "local_inference/http_exchange.h"

#include "framework/core/http_client.h"
#include "framework/core/json_read.h"

namespace halvex::local_inference {

// Lives on the heap behind the exchange's unique_ptr, so its address stays fixed while ownership
// moves; the connection's stop check relies on that. `cancel` is borrowed: the flag must outlive
// the exchange.
struct HttpExchange::State {
  HttpConnection connection;
  const std::atomic<bool>* cancel = nullptr;
  std::function<bool()> stop_check;
};

namespace {

// Maps the client's outcome onto the enumeration of the same name here. Error text is carried over
// only for TimedOut and Failed, so a caller that wants words for Stopped or Cancelled must supply
// its own.
HttpStep step_of(const halvex::HttpStep& step) {
  switch (step.outcome) {
    case halvex::HttpOutcome::Done: return {HttpOutcome::Done, {}};
    case halvex::HttpOutcome::Stopped: return {HttpOutcome::Stopped, {}};
    case halvex::HttpOutcome::Cancelled: return {HttpOutcome::Cancelled, {}};
    case halvex::HttpOutcome::TimedOut: return {HttpOutcome::TimedOut, step.error};
    case halvex::HttpOutcome::Failed: return {HttpOutcome::Failed, step.error};
  }
  // The switch has no default; an outcome outside the listed ones ends up here as a failure.
  return {HttpOutcome::Failed, step.error};
}

}  // namespace

HttpExchange::HttpExchange(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpExchange::~HttpExchange() = default;

Result<std::unique_ptr<HttpExchange>> HttpExchange::start(const HttpRequest& request, const HttpTimeouts& timeouts,
                                                          const std::atomic<bool>* cancel) {
  auto s = std::make_unique<State>();
  s->cancel = cancel;
  HttpClientRequest out{
      .method = request.method, .url = request.url, .body = request.body, .bare = request.headers_as_given};
  if (!request.bearer_token.empty()) out.headers.emplace_back("Authorization", "Bearer " + request.bearer_token);
  out.headers.insert(out.headers.end(), request.headers.begin(), request.headers.end());
  const std::string& method = request.method;
  // Decides only whether a Content-Type is added; the body itself is already in `out`. A POST with
  // an empty body still gets the header, a GET gets it only with a body, and a HEAD gets none.
  bool sends_body =
      method != "HEAD" && (method == "POST" || method == "PUT" || method == "PATCH" || !request.body.empty());
  if (sends_body && !request.content_type.empty()) out.headers.emplace_back("Content-Type", request.content_type);
  HttpPolicy policy{.connect = timeouts.connect,
                    .head = timeouts.head,
                    .idle = timeouts.idle,
                    .redirects = request.follow_redirects ? RedirectRule::SameScheme : RedirectRule::Refuse,
                    .max_redirects = 10,
                    .user_agent = request.headers_as_given ? "" : "halvex-desktop"};
  if (s->connection.start(std::move(out), policy).outcome != halvex::HttpOutcome::Done)
    return fail("couldn't set up an HTTP client");
  // Taken before `s` is moved into the exchange; the State it points to stays where it is. The
  // closure looks up stop_check on every call, so set_stop_check() can install or replace a check
  // later without touching the connection. The cancel flag and the check give the same answer, so
  // the outcome does not tell which one ended the wait.
  State* raw = s.get();
  s->connection.set_stop_check(
      [raw] { return (raw->cancel && raw->cancel->load()) || (raw->stop_check && raw->stop_check()); });
  return std::unique_ptr<HttpExchange>(new HttpExchange(std::move(s)));
}

long HttpExchange::status() const { return state_->connection.status(); }

std::optional<std::string> HttpExchange::header(std::string_view name) const { return state_->connection.header(name); }

// A plain assignment with no lock, so call it from the thread that drives the exchange. An empty
// function removes the check and leaves just the cancel flag.
void HttpExchange::set_stop_check(std::function<bool()> stop) { state_->stop_check = std::move(stop); }

HttpStep HttpExchange::read_answer(const std::function<bool()>& on_head,
                                   const std::function<bool(std::string_view)>& sink) {
  return step_of(state_->connection.read_answer(on_head, sink));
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
  // Codes absent from the table, such as 306 or 425, keep their number and get the placeholder
  // text.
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

// Serves both document types, which differ in how they order members. The depth check must come
// first, because it bounds the nesting that the parser is given. Json::parse throws on malformed
// text, on an empty body and on anything after the first value; the exception is turned into a
// failed Result so that callers handle one kind of error.
template <class Json>
Result<Json> parse_document(std::string_view text) {
  if (auto where = json_depth_violation(text); !where.empty())
    return fail("Failed to read JSON: recursion limit exceeded at " + where);
  try {
    return Json::parse(text);
  } catch (const typename Json::exception& e) {
    // A message without the prefix is passed on whole.
    std::string what = e.what();
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
    if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != std::string::npos)
      what.erase(0, close + 2);
    return fail("Failed to read JSON: " + what);
  }
}

// Shared by both public readers. On failure, at_head and the outcome together tell the caller how
// far the exchange got.
template <class Json>
std::expected<Json, ReplyFailure> read_reply_document(HttpExchange& reply, size_t cap, const std::string& url) {
  std::string body;
  // When a hook returns false the client reports just Stopped, so the hooks leave the reason in
  // these flags.
  bool head_seen = false, refused = false, too_large = false;
  HttpStep step = reply.read_answer(
      [&] {
        head_seen = true;
        refused = reply.status() >= 400;
        return !refused;
      },
      [&](std::string_view piece) {
        // Checked before appending, so `body` never grows past the cap. A reply of exactly `cap`
        // bytes is accepted; one byte more stops the transfer.
        if (body.size() + piece.size() > cap) {
          too_large = true;
          return false;
        }
        body.append(piece);
        return true;
      });
  auto failure = [](bool at_head, HttpOutcome outcome, std::string message) {
    return std::unexpected(ReplyFailure{at_head, outcome, std::move(message)});
  };
  // The flags must be tested before the step's outcome: both cases end as Stopped, which carries
  // no text, and would otherwise be reported with an empty message.
  if (refused)
    return failure(true, HttpOutcome::Done, "HTTP status " + http_status_text(reply.status()) + " from " + url);
  // The shift gives whole MiB, rounded down: a cap of 16 << 20 reads as 16.
  if (too_large)
    return failure(false, HttpOutcome::Stopped, "the reply is larger than " + std::to_string(cap >> 20) + " MiB");
  // If the head hook never ran, the failure belongs to the head. Cancelled arrives without text
  // from step_of(), hence the word supplied here.
  if (step.outcome != HttpOutcome::Done)
    return failure(!head_seen, step.outcome, step.outcome == HttpOutcome::Cancelled ? "cancelled" : step.error);
  auto document = parse_document<Json>(body);
  // The transfer itself completed, so the outcome is Done, as for a refused status; at_head is
  // what separates the two.
  if (!document) return failure(false, HttpOutcome::Done, document.error());
  return std::move(*document);
}

}  // namespace

std::expected<json, ReplyFailure> read_json_reply(HttpExchange& reply, size_t cap, const std::string& url) {
  return read_reply_document<json>(reply, cap, url);
}

std::expected<nlohmann::ordered_json, ReplyFailure> read_ordered_json_reply(HttpExchange& reply, size_t cap,
                                                                            const std::string& url) {
  return read_reply_document<nlohmann::ordered_json>(reply, cap, url);
}

}  // namespace halvex::local_inference
