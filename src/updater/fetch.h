#pragma once
// The update service's HTTP over the one client of framework/core: one GET into memory with a
// size cap. Only https is used, except on the machine's own loopback address; certificates are
// always checked, and a redirect may only lead to https.
#include <cstddef>
#include <string>
#include <string_view>

#include "framework/core/http_client.h"
#include "framework/core/result.h"

namespace halvex::updater {

struct FetchReply {
  long status = 0;
  std::string body;
};

// Whether `url` may be fetched: https, or http to 127.0.0.1, ::1 or localhost.
Result<void> check_update_url(std::string_view url);

// The update service's rules: 30 s to connect, under 1 byte a second for a minute fails,
// redirects only to https, at most `cap` bytes.
HttpPolicy update_policy(size_t cap);

// Fails with the client's reason when the exchange fails or the body passes `cap` bytes; any
// status is a reply.
Result<FetchReply> fetch(const std::string& url, std::string_view accept, size_t cap);

}  // namespace halvex::updater
