#pragma once
// The front end's files, Brotli-compressed into the binary at build time, and the resolution of
// a request path of the application scheme to one of them.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace halvex::assets {

struct EmbeddedAsset {
  const char* path;           // absolute, e.g. "/assets/index-abc.js"
  const char* content_type;   // text/html, text/javascript, text/css, image/png ...
  const unsigned char* data;  // Brotli stream
  size_t compressed_size;
  size_t size;  // bytes once decompressed
};

// The table generated from the front end's build (embedded_assets.cpp).
std::span<const EmbeddedAsset> embedded_table();

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // set for pages only
  std::string body;
};

// Finds the asset for a request path: the path itself, then with ".html", then with
// "/index.html", then "/index.html" (so unknown paths answer the page).
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view request_path);

Result<std::string> decompress(const EmbeddedAsset& asset);

// Resolves and decompresses; pages carry `page_policy` as their Content-Security-Policy.
Result<AssetResponse> resolve(std::span<const EmbeddedAsset> table, std::string_view request_path,
                              std::string_view page_policy);

}  // namespace halvex::assets
