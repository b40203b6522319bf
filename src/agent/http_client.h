#pragma once
// The voice agent's HTTP, over the one client of framework/core: one blocking POST with a time
// limit for the transcription services and the probe of the engine's readiness. Only http and
// https; no redirect is followed; a bearer token travels only in its header.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/result.h"

namespace halvex::agent {

struct HttpReply {
  long status = 0;
  std::string body;
  std::string body_error;  // set when the body could not be read whole (too long, cut off)
};

struct PostRequest {
  std::string url;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout{30000};  // for the whole exchange
  size_t max_body = 1024 * 1024;             // a longer answer fails
};

// The transport's own error text when no answer came; any status is an answer.
Result<HttpReply> http_post(const PostRequest& request);

// Whether an address may carry a credential: https anywhere, http only to this machine.
bool credential_safe_url(std::string_view url);

}  // namespace halvex::agent
