#pragma once
// The one canonical base address of a model server, from whatever the user typed: with or
// without a scheme, with or without a trailing "/v1" or "/". Two addresses that normalise alike
// are the same server (they share one turn order for requests).
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace halvex::local_inference {

inline constexpr const char* kAddressUnparsable = "Enter a valid model server address.";
inline constexpr const char* kAddressNotServer = "Use an http:// or https:// server address, optionally ending in /v1.";

// "scheme://host[:port]" with the scheme and host lower-cased, IDNA hosts in their "xn--" form,
// the scheme's default port dropped, and no path, user information, query or fragment.
Result<std::string> normalize_server_address(std::string_view address);

// Request URLs under a base address.
inline std::string models_url(const std::string& base) { return base + "/v1/models"; }
inline std::string chat_completions_url(const std::string& base) { return base + "/v1/chat/completions"; }

}  // namespace halvex::local_inference
