#pragma once
// A URL parser that follows the WHATWG URL rules for the parts a server address uses: scheme,
// user information, host (domain names through IDNA, IPv4 in all its number forms, IPv6),
// port, path, query and fragment. Hosts come out in their serialised form ("xn--" labels, dotted
// IPv4, compressed IPv6 in brackets), so two spellings of one server compare equal.
#include <optional>
#include <string>
#include <string_view>

namespace halvex::local_inference {

struct WebUrl {
  std::string scheme;    // lower case
  std::string username;  // as written (percent-encoded)
  std::string password;
  std::optional<std::string> host;  // serialised; absent for a URL without authority
  std::optional<uint16_t> port;     // absent when not given or equal to the scheme's default
  std::string path;                 // serialised, "." and ".." segments resolved
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Parses an absolute URL; nothing when the text is not one.
std::optional<WebUrl> parse_web_url(std::string_view text);

// scheme://[user[:password]@]host[:port]path[?query][#fragment]
std::string serialize_web_url(const WebUrl& url);

}  // namespace halvex::local_inference
