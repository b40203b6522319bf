#pragma once
// URL scopes of the plugins that reach the network or the desktop: a URL is checked after it is
// parsed, so "http://localhost@evil.example/" is evil.example, not localhost.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets; empty for mailto: and the like
  int port = -1;       // -1 when absent
  std::string path;    // path and query; for scheme-only URLs, everything after ':'
};

std::optional<ParsedUrl> parse_url(std::string_view url);

// Patterns: "http://localhost:*" (any port, any path), "https://api.example.com/*" (any path),
// "mailto:*", "http://*" (any host). "*" stands for any text in its part.
bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns);

}  // namespace halvex
