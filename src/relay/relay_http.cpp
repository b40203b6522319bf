// The relay's health check and project registration over HTTP.
#include <chrono>

#include "framework/core/text.h"
#include "relay/relay_files.h"

namespace halvex::relay {
namespace {

using namespace std::chrono_literals;
using local_inference::HttpExchange;
using local_inference::HttpOutcome;
using local_inference::HttpRequest;

constexpr auto kStatusLimit = 6s;
constexpr auto kRegisterLimit = 10s;
// A health reply is a small document; anything past this is not one.
constexpr size_t kHealthBodyCap = 1 << 20;

// An exchange whose whole life, from connecting to the last byte, fits in `limit`.
Result<std::unique_ptr<HttpExchange>> start_timed(const HttpRequest& request, std::chrono::milliseconds limit) {
  auto exchange = HttpExchange::start(request, {limit, limit, limit});
  if (!exchange) return exchange;
  auto deadline = std::chrono::steady_clock::now() + limit;
  (*exchange)->set_stop_check([deadline] { return std::chrono::steady_clock::now() >= deadline; });
  return exchange;
}

// Why an exchange had no answer; start_timed's deadline passing reads as a time-out.
std::string no_answer(HttpOutcome outcome, const std::string& error) {
  return outcome == HttpOutcome::Cancelled ? "operation timed out" : error;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~';
}

}  // namespace

std::string path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

HttpRequest relay_request(const RelayConfig& config, const std::string& method, const std::string& path) {
  std::string base = config.endpoint;
  while (!base.empty() && base.back() == '/') base.pop_back();
  HttpRequest request;
  request.method = method;
  request.url = base + path;
  request.content_type.clear();
  request.headers.emplace_back("Accept", "application/json");
  request.bearer_token = config.token;
  // Same-scheme redirects only; curl never carries the Authorization header to another host.
  request.follow_redirects = true;
  return request;
}

Result<nlohmann::ordered_json> relay_status() {
  auto config = read_relay_config();
  if (!config) return fail(config.error());
  HttpRequest request = relay_request(*config, "GET", "/health");
  auto exchange = start_timed(request, kStatusLimit);
  if (!exchange) return fail("AI machine is unavailable: " + exchange.error());
  auto document = local_inference::read_ordered_json_reply(**exchange, kHealthBodyCap, request.url);
  if (!document && document.error().at_head)
    return fail("AI machine is unavailable: " + no_answer(document.error().outcome, document.error().message));
  if (!document) return fail(document.error().message);
  return std::move(*document);
}

Result<void> relay_register_workspace(const std::string& id, const std::string& name, const std::string& path,
                                      const std::string& provider) {
  std::error_code ec;
  if (trim_white_space(id).empty() || path.empty() || !std::filesystem::is_directory(path, ec))
    return fail("Workspace id and an existing folder are required");
  auto dir = relay_dir();
  if (!dir) return fail(dir.error());
  if (auto saved = save_workspace(*dir, {id, name, path, provider}); !saved) return saved;

  auto config = read_relay_config();
  if (!config) return fail(config.error());
  HttpRequest request = relay_request(*config, "PUT", "/api/workspaces/" + path_segment(id));
  request.content_type = "application/json";
  request.body = nlohmann::ordered_json{{"name", name}, {"provider", provider}}.dump();
  auto exchange = start_timed(request, kRegisterLimit);
  if (!exchange) return fail("Saved locally, but the AI machine did not register it: " + exchange.error());
  // Only the status matters: the head ends the exchange, and nothing of the body is read.
  long status = 0;
  auto head = (*exchange)->read_answer(
      [&] {
        status = (*exchange)->status();
        return false;
      },
      [](std::string_view) { return false; });
  std::string error;
  if (status == 0)
    error = no_answer(head.outcome, head.error);
  else if (status >= 400)
    error = "HTTP status " + local_inference::http_status_text(status) + " from " + request.url;
  if (!error.empty()) return fail("Saved locally, but the AI machine did not register it: " + error);
  return {};
}

}  // namespace halvex::relay
