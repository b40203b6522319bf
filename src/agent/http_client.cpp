#include "agent/http_client.h"

#include "framework/core/http_client.h"

namespace halvex::agent {

bool credential_safe_url(std::string_view url) {
  auto address = http_address(url);
  if (!address) return false;
  return address->scheme == "https" || (address->scheme == "http" && http_loopback(*address));
}

Result<HttpReply> http_post(const PostRequest& request) {
  HttpClientRequest post{.method = "POST", .url = request.url, .headers = {}, .body = request.body};
  if (!request.content_type.empty()) post.headers.emplace_back("Content-Type", request.content_type);
  post.headers.insert(post.headers.end(), request.headers.begin(), request.headers.end());
  // The transport's own connect limit: the whole exchange is bounded by `timeout` anyway.
  HttpResult got = http_fetch(
      std::move(post),
      {.connect = std::chrono::milliseconds(300000), .total = request.timeout, .body_cap = request.max_body});
  HttpReply reply{.status = got.status, .body = std::move(got.body)};
  if (got.too_large) {
    reply.body_error = "the answer is larger than " + std::to_string(request.max_body) + " bytes";
    return reply;
  }
  if (got.fault != HttpFault::None) {
    // A head that arrived makes it an answer whose body broke off.
    if (reply.status == 0 || got.fault == HttpFault::TimedOut) return fail(got.error);
    reply.body_error = got.error;
  }
  return reply;
}

}  // namespace halvex::agent
