#include "lib/cloud_api.h"

#include <nlohmann/json.hpp>

#include "framework/core/atomic_file.h"
#include "framework/core/installed_settings.h"
#include "framework/core/json_read.h"
#include "framework/core/log.h"
#include "framework/core/url_scope.h"
#include "lib/product.h"

namespace halvex {
namespace {

constexpr size_t kSettingsCap = 4096;

std::string built_in_base() { return std::string("https://") + kCloudApiHost; }

// Why the installed file cannot be used, or its address; nothing when there is no file.
std::optional<std::string> read_base(const std::filesystem::path& path, std::string& why) {
  // The address receives the device's credential: only its owner may choose it.
  auto read = read_installed_settings_file(path, kSettingsCap);
  if (!read) return why = "it " + read.error(), std::nullopt;
  if (!*read) return std::nullopt;
  const std::string* text = &**read;
  if (json_nesting_exceeds(*text)) return why = "it is nested too deeply", std::nullopt;
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  auto base = doc.is_object() && doc.contains("base") && doc["base"].is_string() ? doc["base"].get<std::string>() : "";
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto url = parse_url(base);
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty())
    return why = "it needs a \"base\" http(s) address", std::nullopt;
  return base;
}

}  // namespace

std::string cloud_api_base(const std::filesystem::path& resource_dir) {
  auto path = resource_dir / "cloud-api.json";
  std::string why;
  if (auto base = read_base(path, why)) return *base;
  if (!why.empty()) log_line("[halvex] ignoring " + path.string() + ": " + why);
  return built_in_base();
}

std::string cloud_api_scope(const std::string& base) { return base + "/*"; }

std::string cloud_api_page_line(const std::string& base) {
  return "window.__HALVEX_CLOUD_API__ = " + nlohmann::json(base).dump() + ";";
}

}  // namespace halvex
