#include "local_inference/server_address.h"

#include "framework/core/text.h"
#include "local_inference/web_url.h"

namespace halvex::local_inference {

Result<std::string> normalize_server_address(std::string_view address) {
  std::string_view trimmed = trim_white_space(address);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string text(trimmed);
  // Without this, "localhost:8080" would parse with "localhost" as its scheme.
  if (text.find("://") == std::string::npos) text = "http://" + text;

  auto url = parse_web_url(text);
  if (!url) return fail(kAddressUnparsable);
  std::string_view path = url->path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // An empty "?" or "#" is refused too, because the parser sets those members even when nothing
  // follows the mark.
  bool accepted = (url->scheme == "http" || url->scheme == "https") && url->host && !url->host->empty() &&
                  url->username.empty() && url->password.empty() && !url->query && !url->fragment &&
                  (path.empty() || path == "/v1");
  if (!accepted) return fail(kAddressNotServer);

  url->path.clear();
  std::string base = serialize_web_url(*url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace halvex::local_inference
