#include "model_proxy/proxy_request.h"

#include <array>
#include <cctype>

#include "model_proxy/reasoning_filter.h"
#include "model_proxy/upstream_link.h"

namespace halvex::model_proxy {

namespace {

constexpr const char* kNoUpstream = "reasoning proxy has no upstream configured yet";
// The most a stream's output gathers before it is sent while the upstream keeps sending.
constexpr size_t kSendRun = 256 * 1024;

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

size_t host_count(const IncomingRequest& request) {
  return static_cast<size_t>(
      std::ranges::count_if(request.headers, [](const auto& h) { return lower(h.first) == "host"; }));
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

// A link borrowed for one request. It goes back as soon as the upstream's part is over, before
// the client has the end of its answer, so the client's next request finds it free.
class Lease {
 public:
  explicit Lease(UpstreamLinks& links) : links_(links), link_(links.take()) {}
  ~Lease() { give_back(); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  UpstreamLink* operator->() { return link_.get(); }
  void give_back() {
    if (link_) links_.give_back(std::move(link_));
  }

 private:
  UpstreamLinks& links_;
  std::unique_ptr<UpstreamLink> link_;
};

// Answers with an error and ends the connection (its rest may be an unread body).
bool refuse(ClientConnection& client, int status, const std::string& message) {
  client.send_error(status, message);
  return false;
}

// An event-stream answer passed on as it arrives, with its reasoning removed. What is ready for the
// client goes out whenever the upstream has nothing more for now (so a token leaves at once), or in
// large runs while a fast stream keeps coming.
class StreamRelay {
 public:
  StreamRelay(ClientConnection& client, const ProxyContext& context)
      : client_(client), filter_([&context](bool active) {
          if (context.emit) context.emit("model://thinking", to_json(ModelThinking{active}));
        }) {}

  bool begin(int status, const std::string& type, bool http11) {
    client_ok_ = client_.begin_stream(status, {{"Content-Type", type}, {"Cache-Control", "no-cache"}}, http11);
    return client_ok_;
  }
  bool take(std::string_view piece) {
    line_ok_ = filter_.feed(piece, out_);
    if (out_.size() >= kSendRun || !line_ok_) pass_on();
    return client_ok_ && line_ok_;
  }
  void pass_on() {
    if (client_ok_ && !out_.empty()) client_ok_ = client_.send_piece(out_);
    out_.clear();
  }
  void finish() {
    pass_on();
    filter_.finish();
  }
  // Whether everything reached the client (a line longer than the proxy keeps breaks the stream).
  bool whole() const { return client_ok_ && line_ok_; }

 private:
  ClientConnection& client_;
  ReasoningStreamFilter filter_;
  std::string out_;
  bool client_ok_ = true;
  bool line_ok_ = true;
};

bool answer_from_upstream(ClientConnection& client, const IncomingRequest& request, const ProxyContext& context,
                          UpstreamRequest forward) {
  Lease link(*context.links);
  UpstreamStep started = link->begin(std::move(forward), [&client] { return client.gone(); });
  if (started.outcome != UpstreamOutcome::Done) return refuse(client, 502, "upstream unreachable: " + started.error);

  // The head decides how the body is read: an event stream goes on to the client piece by piece,
  // anything else is gathered whole (up to its cap) and rewritten at once.
  bool head_seen = false, streaming = false, too_large = false;
  std::string type, body;
  StreamRelay relay(client, context);
  UpstreamStep read = link->read_answer(
      [&] {
        head_seen = true;
        type = effective_content_type(link->header("content-type"));
        streaming = is_event_stream(type);
        return !streaming || relay.begin(static_cast<int>(link->status()), type, request.http11);
      },
      [&](std::string_view piece) {
        if (streaming) return relay.take(piece);
        if (piece.size() > kMaxBody - body.size()) {
          too_large = true;
          return false;
        }
        body.append(piece);
        return true;
      },
      [&] {
        if (streaming) relay.pass_on();
      });

  if (!head_seen) {
    if (read.outcome == UpstreamOutcome::Cancelled) return false;
    return refuse(client, 502, "upstream unreachable: " + read.error);
  }
  if (streaming) {
    // The link goes back before the client has the end of its answer, so the client's next
    // request finds it free.
    relay.pass_on();
    link.give_back();
    relay.finish();
    // A broken upstream body (or one line longer than the proxy keeps) ends the answer without its
    // closing chunk, so the client sees the break.
    if (read.outcome != UpstreamOutcome::Done || !relay.whole()) return false;
    return client.end_stream() && request.http11 && request.keep_alive();
  }

  if (too_large) return refuse(client, 502, "upstream read failed: the answer is larger than 64 MiB");
  if (read.outcome == UpstreamOutcome::Cancelled) return false;
  if (read.outcome != UpstreamOutcome::Done) return refuse(client, 502, "upstream read failed: " + read.error);
  long status = link->status();
  link.give_back();
  auto rewritten = strip_reasoning_from_body(body);
  bool keep = request.keep_alive();
  return client.send_whole(static_cast<int>(status), {{"Content-Type", type}}, rewritten ? *rewritten : body, keep,
                           request.method == "HEAD") &&
         keep;
}

}  // namespace

nlohmann::ordered_json to_json(const ModelThinking& event) { return {{"active", event.active}}; }

bool answer_proxy_request(ClientConnection& client, IncomingRequest& request, const ProxyContext& context) {
  // A target such as "@host/x" or "http://host/x" would change which server the joined address
  // names.
  if (!request.target.starts_with("/"))
    return refuse(client, 400, "the request target must be a path starting with \"/\"");
  // Two names for the target server could be read differently by the proxy and the upstream.
  if (host_count(request) > 1) return refuse(client, 400, "bad request: more than one Host header");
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

  UpstreamRequest forward;
  forward.method = request.method;
  forward.url = upstream + request.target;
  forward.headers = forwarded_headers(request);
  forward.body = std::move(request.body);
  return answer_from_upstream(client, request, context, std::move(forward));
}

}  // namespace halvex::model_proxy
