// The relay folder and its settings file.
#include <nlohmann/json.hpp>

#include "framework/core/atomic_file.h"
#include "framework/core/json_read.h"
#include "framework/core/text.h"
#include "relay/env_folder.h"
#include "relay/relay_files.h"
#include "relay/replace_file.h"

namespace halvex::relay {
namespace {

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the reader's own words
// are what the user needs.
std::string reader_message(const nlohmann::json::exception& e) {
  std::string what = e.what();
  if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != std::string::npos)
    what.erase(0, close + 2);
  return what;
}

Result<RelayConfig> config_from_json(const json& doc) {
  if (!doc.is_object()) return fail(detail::invalid_type(doc, "struct RelayConfig"));
  RelayConfig config;
  for (auto [key, slot] : {std::pair{"endpoint", &config.endpoint}, std::pair{"share", &config.share},
                           std::pair{"token", &config.token}}) {
    auto it = doc.find(key);
    if (it == doc.end()) return fail(std::string("missing field `") + key + "`");
    auto value = json_read<std::string>(*it);
    if (!value) return fail(value.error());
    *slot = std::move(*value);
  }
  return config;
}

}  // namespace

Result<std::filesystem::path> relay_dir() {
  auto base = env_folder("LOCALAPPDATA");
  if (!base) return fail("LOCALAPPDATA is unavailable");
  return *base / "Halvex" / "Relay";
}

std::string config_text(const RelayConfig& config) {
  nlohmann::ordered_json doc;
  doc["endpoint"] = config.endpoint;
  doc["share"] = config.share;
  doc["token"] = config.token;
  return doc.dump(2);
}

Result<RelayConfig> read_relay_config() {
  auto dir = relay_dir();
  if (!dir) return fail(dir.error());
  auto text = read_whole_file(*dir / "config.json");
  if (!text) return fail("Configure the AI machine in Halvex Settings first.");
  if (json_nesting_exceeds(*text)) return fail("Invalid Relay configuration: recursion limit exceeded");
  try {
    auto config = config_from_json(json::parse(*text));
    if (!config) return fail("Invalid Relay configuration: " + config.error());
    return config;
  } catch (const json::exception& e) {
    return fail("Invalid Relay configuration: " + reader_message(e));
  }
}

Result<void> relay_configure(const std::string& endpoint, const std::string& share, const std::string& token) {
  if (!endpoint.starts_with("http://") && !endpoint.starts_with("https://"))
    return fail("Endpoint must start with http:// or https://");
  if (trim_white_space(share).empty()) return fail("Shared folder path is required");
  RelayConfig config{endpoint, share, token};
  if (token.empty()) {
    if (auto stored = read_relay_config()) config.token = stored->token;
  }
  auto dir = relay_dir();
  if (!dir) return fail(dir.error());
  if (auto made = create_folders(*dir, kRelayFolderMode); !made) return made;
  auto target = *dir / "config.json";
  auto temp = *dir / "config.json.tmp";
  if (auto written = write_temp_file(temp, config_text(config), kConfigFileMode); !written) return written;
  return commit_temp_file(temp, target);
}

}  // namespace halvex::relay
