#pragma once
// One HTTP exchange with a model server over libcurl, driven by the calling thread: a fresh
// connection per exchange, http and https only, a connect limit, a deadline for the reply head,
// an idle deadline between pieces of the body, and a cancel flag noticed within 100 ms. Redirects
// are followed only when asked and only within the same scheme. A bearer token travels only in
// its header: no error text carries it.
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"

namespace halvex::local_inference {

using json = nlohmann::json;

struct HttpRequest {
  std::string method = "GET";  // any method; "HEAD" asks for no body
  std::string url;
  std::string body;                               // sent with POST, PUT and PATCH, and with any method when not empty
  std::string content_type = "application/json";  // for a body; none when empty
  std::string bearer_token;                       // "Authorization: Bearer {}" when not empty
  bool follow_redirects = false;
  // Sent as given. When `headers_as_given`, the client adds none of its own defaults (user agent,
  // Accept, a form content type): the request carries exactly these plus what the transfer needs.
  std::vector<std::pair<std::string, std::string>> headers;
  bool headers_as_given = false;
};

struct HttpTimeouts {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds head;  // from the start until the reply head is complete
  std::chrono::milliseconds idle;  // after the head and after every piece of the body
};

enum class HttpOutcome {
  Done,       // the reply ended
  Stopped,    // the head hook or the body sink asked to stop
  Cancelled,  // the cancel flag was set
  TimedOut,   // a deadline passed
  Failed,     // the transfer failed; `error` says how
};

struct HttpStep {
  HttpOutcome outcome;
  std::string error;  // the client's text for Failed and TimedOut
};

class HttpExchange {
 public:
  // Starts the request; fails only when the client cannot be set up.
  static Result<std::unique_ptr<HttpExchange>> start(const HttpRequest& request, const HttpTimeouts& timeouts,
                                                     const std::atomic<bool>* cancel = nullptr);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  long status() const;
  // The reply's header `name` (compared without regard to case) as sent, without surrounding
  // white space; nothing when the reply had none.
  std::optional<std::string> header(std::string_view name) const;
  // Asked about every 100 ms while waiting; true ends the wait as Cancelled (e.g. the party the
  // answer is for went away).
  void set_stop_check(std::function<bool()> stop);
  // Waits for the reply's head and calls `on_head` (status() and header() can be read there; false
  // reads no body, Stopped), then hands each piece of the body to `sink` as it arrives; `sink`
  // returns false to stop reading. The body is read only as fast as `sink` takes it, never ahead of
  // it into memory. A failure before the head leaves `on_head` uncalled.
  HttpStep read_answer(const std::function<bool()>& on_head, const std::function<bool(std::string_view)>& sink);

  struct State;

 private:
  explicit HttpExchange(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// "404 Not Found"; a code without a standard reason reads "599 <unknown status code>".
std::string http_status_text(long status);

// Why a reply read as one JSON document has none: at its head (no head came: the client's text, or
// "cancelled"; or a status of 400 or more: "HTTP status 404 Not Found from {url}"), or in its body.
struct ReplyFailure {
  bool at_head = false;
  HttpOutcome outcome = HttpOutcome::Failed;  // Done for a refused status
  std::string message;
};

// Reads a whole reply: its head (a status of 400 or more ends the exchange there, unread), then its
// body, at most `cap` bytes, parsed as exactly one JSON value (white space around it allowed,
// nesting deeper than kMaxJsonDepth refused). A body failure reads "Failed to read JSON: {}" for
// text that is not one value, "the reply is larger than {} MiB", "cancelled", or the client's text.
std::expected<json, ReplyFailure> read_json_reply(HttpExchange& reply, size_t cap, const std::string& url);
// The same, keeping every object's members in the order the reply gave them, for answers that are
// passed on as they came.
std::expected<nlohmann::ordered_json, ReplyFailure> read_ordered_json_reply(HttpExchange& reply, size_t cap,
                                                                            const std::string& url);

// Where JSON text's nesting first goes past kMaxJsonDepth levels, as "line L, column C"; empty when it never
// does. Checked before parsing, so hostile text cannot exhaust the stack of a recursive reader.
std::string json_depth_violation(std::string_view text);

}  // namespace halvex::local_inference
