#include "model_proxy/proxy_request.h"

#include <array>
#include <cctype>

#include "local_inference/http_exchange.h"
#include "model_proxy/reasoning_filter.h"

namespace halvex::model_proxy {

using namespace std::chrono_literals;
namespace li = local_inference;

namespace {

constexpr const char* kNoUpstream = "reasoning proxy has no upstream configured yet";
// A model may think for a long time before its first byte and between tokens; only the
// connection itself is time-limited.
constexpr li::HttpTimeouts kUpstreamTimeouts{10s, std::chrono::hours(24 * 365), std::chrono::hours(24 * 365)};

// Headers that describe this hop rather than the request, or would make the upstream compress
// what the rewriter has to read.
constexpr std::array<std::string_view, 13> kNotForwarded = {"host",
                                                            "connection",
                                                            "content-length",
                                                            "accept-encoding",
                                                            "transfer-encoding",
                                                            "te",
                                                            "trailer",
                                                            "keep-alive",
                                                            "upgrade",
                                                            "proxy-connection",
                                                            "expect",
                                                            "proxy-authorization",
                                                            "proxy-authenticate"};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every header but the hop's own, including those the client's Connection header names.
HeaderList forwarded_headers(const IncomingRequest& request) {
  std::vector<std::string> named;
  for (const auto& [n, v] : request.headers) {
    if (lower(n) != "connection") continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string word = lower(rest.substr(0, comma));
      std::erase_if(word, [](char c) { return c == ' ' || c == '\t'; });
      if (!word.empty()) named.push_back(word);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  HeaderList out;
  for (const auto& [n, v] : request.headers) {
    std::string name = lower(n);
    if (std::ranges::find(kNotForwarded, name) != kNotForwarded.end()) continue;
    if (std::ranges::find(named, name) != named.end()) continue;
    out.emplace_back(n, v);
  }
  return out;
}

bool addressed_to_proxy(const IncomingRequest& request, int port) {
  auto host = request.header("host");
  if (!host) return false;
  std::string h = lower(*host);
  std::string suffix = ":" + std::to_string(port);
  return h == "127.0.0.1" + suffix || h == "localhost" + suffix;
}

// The answer's type when it is plain visible ASCII, else JSON.
std::string effective_content_type(const std::optional<std::string>& type) {
  if (!type) return "application/json";
  for (char c : *type)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return "application/json";
  return *type;
}

bool is_event_stream(std::string_view type) { return type.size() >= 17 && type.starts_with("text/event-stream"); }

bool stream_answer(ClientConnection& client, li::HttpExchange& reply, const std::string& type,
                   const IncomingRequest& request, const ProxyContext& context) {
  auto report = [&](bool active) {
    if (context.emit) context.emit("model://thinking", to_json(ModelThinking{active}));
  };
  ReasoningStreamFilter filter(report);
  if (!client.begin_stream(static_cast<int>(reply.status()), {{"Content-Type", type}, {"Cache-Control", "no-cache"}},
                           request.http11))
    return false;
  bool client_ok = true;
  li::HttpStep step = reply.read_body([&](std::string_view piece) {
    client_ok = client.send_piece(filter.feed(piece));
    return client_ok;
  });
  filter.finish();
  // A broken upstream body ends the answer without its closing chunk, so the client sees the break.
  if (step.outcome != li::HttpOutcome::Done || !client_ok) return false;
  return client.end_stream() && request.http11 && request.keep_alive();
}

// Answers with an error and ends the connection (its rest may be an unread body).
bool refuse(ClientConnection& client, int status, const std::string& message) {
  client.send_error(status, message);
  return false;
}

}  // namespace

nlohmann::ordered_json to_json(const ModelThinking& event) { return {{"active", event.active}}; }

bool answer_proxy_request(ClientConnection& client, IncomingRequest& request, const ProxyContext& context) {
  // A target such as "@host/x" or "http://host/x" would change which server the joined address
  // names.
  if (!request.target.starts_with("/"))
    return refuse(client, 400, "the request target must be a path starting with \"/\"");
  // Web pages can reach loopback too (DNS rebinding); they cannot make their Host name this port.
  if (!addressed_to_proxy(request, context.port))
    return refuse(client, 403,
                  "requests must be addressed to 127.0.0.1:" + std::to_string(context.port) +
                      " or localhost:" + std::to_string(context.port));

  std::string upstream;
  if (context.upstream) {
    auto slot = context.upstream->lock();
    if (!slot.broken()) upstream = *slot;
  }
  if (upstream.empty()) return refuse(client, 503, kNoUpstream);

  if (auto read = client.read_body(request); !read) {
    if (read.error().status != 0) client.send_error(read.error().status, read.error().message);
    return false;
  }

  li::HttpRequest forward;
  forward.method = request.method;
  forward.url = upstream + request.target;
  forward.body = std::move(request.body);
  forward.content_type.clear();
  forward.headers = forwarded_headers(request);
  forward.headers_as_given = true;
  auto started = li::HttpExchange::start(forward, kUpstreamTimeouts);
  if (!started) return refuse(client, 502, "upstream unreachable: " + started.error());
  li::HttpExchange& reply = **started;
  reply.set_stop_check([&client] { return client.gone(); });
  li::HttpStep head = reply.await_head();
  if (head.outcome == li::HttpOutcome::Cancelled) return false;
  if (head.outcome != li::HttpOutcome::Done) return refuse(client, 502, "upstream unreachable: " + head.error);

  std::string type = effective_content_type(reply.header("content-type"));
  if (is_event_stream(type)) return stream_answer(client, reply, type, request, context);

  std::string body;
  bool too_large = false;
  li::HttpStep read = reply.read_body([&](std::string_view piece) {
    if (piece.size() > kMaxBody - body.size()) {
      too_large = true;
      return false;
    }
    body.append(piece);
    return true;
  });
  if (too_large) return refuse(client, 502, "upstream read failed: the answer is larger than 64 MiB");
  if (read.outcome == li::HttpOutcome::Cancelled) return false;
  if (read.outcome != li::HttpOutcome::Done) return refuse(client, 502, "upstream read failed: " + read.error);
  auto rewritten = strip_reasoning_from_body(body);
  bool keep = request.keep_alive();
  return client.send_whole(static_cast<int>(reply.status()), {{"Content-Type", type}}, rewritten ? *rewritten : body,
                           keep, request.method == "HEAD") &&
         keep;
}

}  // namespace halvex::model_proxy
