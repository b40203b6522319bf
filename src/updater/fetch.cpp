/*
 * Guards and shapes the updater's HTTP traffic on top of the shared client. A fetch refuses a
 * disallowed address before any request goes out, runs the GET under the update policy, then turns
 * the client's result into a reply or a reason. The policy depends only on the size cap, so other
 * transfers can share its timeouts and redirect rule.
 */
#include "updater/fetch.h"

#include "framework/core/http_client.h"

namespace halvex::updater {

Result<void> check_update_url(std::string_view text) {
  auto address = http_address(text);
  if (!address) return fail("invalid address " + std::string(text));
  if (address->scheme == "https") return {};
  if (address->scheme == "http" && http_loopback(*address)) return {};
  return fail("the address " + std::string(text) + " is not https");
}

HttpPolicy update_policy(size_t cap) {
  return {.connect = std::chrono::seconds(30),
          // A stalled transfer ends instead of hanging the install: under 1 byte a second for a minute.
          .stall = std::chrono::seconds(60),
          .redirects = RedirectRule::HttpsOnly,
          .max_redirects = 10,
          .body_cap = cap,
          .user_agent = "halvex-desktop-updater"};
}

Result<FetchReply> fetch(const std::string& url, std::string_view accept, size_t cap) {
  if (auto allowed = check_update_url(url); !allowed) return fail(allowed.error());
  HttpResult got = http_fetch({.url = url, .headers = {{"Accept", std::string(accept)}}}, update_policy(cap));
  // Tested before the fault, so an oversized body is reported with the cap it passed.
  if (got.too_large) return fail("the reply is larger than " + std::to_string(cap) + " bytes");
  if (got.fault != HttpFault::None) return fail(got.error);
  return FetchReply{got.status, std::move(got.body)};
}

}  // namespace halvex::updater
