#include "framework/core/assets.h"

#include <brotli/decode.h>

namespace halvex::assets {
namespace {

const EmbeddedAsset* lookup(std::span<const EmbeddedAsset> table, std::string_view key) {
  for (const auto& a : table)
    if (key == a.path) return &a;
  return nullptr;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view request_path) {
  std::string path(request_path);
  if (path.empty() || path == "/")
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);
  std::string key = "/" + path;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (const auto* hit = lookup(table, candidate)) return hit;
  }
  return nullptr;
}

Result<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  size_t decoded = out.size();
  auto rc =
      BrotliDecoderDecompress(asset.compressed_size, asset.data, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
    return fail(std::string("asset is damaged: ") + asset.path);
  return out;
}

Result<AssetResponse> resolve(std::span<const EmbeddedAsset> table, std::string_view request_path,
                              std::string_view page_policy) {
  const auto* asset = find_asset(table, request_path);
  if (!asset) return fail("asset not found: " + std::string(request_path));
  auto body = decompress(*asset);
  if (!body) return fail(body.error());
  AssetResponse r;
  r.content_type = asset->content_type;
  r.body = std::move(*body);
  if (ends_with(asset->path, ".html")) r.content_security_policy = std::string(page_policy);
  return r;
}

}  // namespace halvex::assets
