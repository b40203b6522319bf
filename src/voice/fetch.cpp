// The channel's HTTP: one GET into memory. http and https only; a redirect may not change the
// scheme (so an https channel is never continued over plain http); certificates are always checked.
#include <cstdlib>

#include "voice/channel.h"

namespace halvex::voice {
namespace {

std::string unreachable(std::string_view built_in_base, const std::string& detail) {
  std::string base = voice_update_channel(built_in_base).base;
  if (std::getenv("HALVEX_VOICE_UPDATE_URL"))
    return "Couldn't reach the Voice update channel at " + base + " (" + detail +
           "). Is the Halvex Voice local update server running? Start it from the HalvexHQ.Voice repository.";
  return "Couldn't reach the Voice update channel at " + base + " (" + detail + ")";
}

}  // namespace

HttpPolicy voice_channel_policy(size_t cap) {
  return {.connect = std::chrono::seconds(30),
          // A stalled transfer ends instead of hanging the install: under 1 byte a second for a minute.
          .stall = std::chrono::seconds(60),
          .redirects = RedirectRule::SameScheme,
          .max_redirects = 10,
          .body_cap = cap,
          .user_agent = "halvex-desktop"};
}

std::string voice_channel_error(const std::string& url, std::string_view built_in_base, size_t cap,
                                const ChannelMiss& miss) {
  // No answer at all, or a redirect that could not be followed: nothing was reached.
  if (miss.fault != HttpFault::None && (miss.status == 0 || miss.fault == HttpFault::Redirect))
    return unreachable(built_in_base, miss.error);
  if (miss.status >= 400 && miss.status <= 599) {
    std::string kind = miss.status < 500 ? "client" : "server";
    std::string text = std::to_string(miss.status) + (miss.reason.empty() ? "" : " " + miss.reason);
    return url + " not available: HTTP status " + kind + " error (" + text + ") for url (" + url + ")";
  }
  if (miss.too_large) return "Download failed: the file is larger than " + std::to_string(cap) + " bytes";
  if (miss.fault != HttpFault::None) return "Download failed: " + miss.error;
  return "Download failed: HTTP status " + std::to_string(miss.status);
}

Result<std::string> fetch_voice_channel_file(const std::string& url, std::string_view built_in_base, size_t cap) {
  HttpResult got = http_fetch({.url = url}, voice_channel_policy(cap));
  ChannelMiss miss{got.status, got.reason, got.fault, got.error, got.too_large};
  bool error_status = got.status >= 400 && got.status <= 599;
  if (got.fault != HttpFault::None || got.too_large || error_status)
    return fail(voice_channel_error(url, built_in_base, cap, miss));
  return std::move(got.body);
}

}  // namespace halvex::voice
