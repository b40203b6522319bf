#include "voice/channel.h"

#include <algorithm>
#include <cstdlib>

#include "framework/core/atomic_file.h"
#include "framework/core/json_read.h"
#include "framework/core/text.h"

namespace halvex::voice {
namespace {

constexpr size_t kManifestCap = 1024 * 1024;

std::optional<std::string> development_base() {
  const char* value = std::getenv("HALVEX_VOICE_UPDATE_URL");
  if (!value) return std::nullopt;
  std::string_view text = value;
  if (utf8_lossy(text) != text) return std::nullopt;
  std::string base(trim_white_space(text));
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return std::nullopt;
  return base;
}

Result<VoiceUpdateInfo> read_manifest(const std::string& text, const char* parse_failure) {
  nlohmann::json doc;
  if (json_nesting_exceeds(text)) return fail(std::string(parse_failure) + "the manifest is nested too deeply");
  try {
    doc = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    // The reader's own sentence, for the user and for whoever publishes the channel.
    return fail(std::string(parse_failure) + e.what());
  }
  if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string())
    return fail("Update manifest is missing a version.");
  VoiceUpdateInfo info;
  info.latest_version = doc["version"].get<std::string>();
  if (doc.contains("notes") && doc["notes"].is_string()) info.notes = doc["notes"].get<std::string>();
  // The installed version is not known on this platform, so any published build is offered.
  info.available = !info.current_version || is_newer_version(info.latest_version, *info.current_version);
  return info;
}

}  // namespace

VoiceUpdateChannel voice_update_channel(std::string_view built_in_base) {
  if (auto base = development_base()) return {*base, "halvex-voice-setup.exe", "latest.json"};
  return {std::string(built_in_base), "Halvex-Voice-latest-setup.exe", "latest-voice.json"};
}

std::vector<uint64_t> version_parts(std::string_view version) {
  std::vector<uint64_t> parts;
  size_t start = 0;
  for (;;) {
    size_t end = version.find_first_of(".-+", start);
    std::string_view part = version.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    uint64_t number = 0;
    bool fits = true;
    size_t digits = 0;
    while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') {
      uint64_t digit = static_cast<uint64_t>(part[digits] - '0');
      if (number > (UINT64_MAX - digit) / 10)
        fits = false;
      else
        number = number * 10 + digit;
      ++digits;
    }
    parts.push_back(fits ? number : 0);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool is_newer_version(std::string_view candidate, std::string_view installed) {
  auto a = version_parts(candidate), b = version_parts(installed);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

ordered_json to_json(const VoiceUpdateInfo& info) {
  ordered_json out = ordered_json::object();
  out["currentVersion"] = info.current_version ? ordered_json(*info.current_version) : ordered_json(nullptr);
  out["latestVersion"] = info.latest_version;
  out["notes"] = info.notes ? ordered_json(*info.notes) : ordered_json(nullptr);
  out["available"] = info.available;
  return out;
}

Result<VoiceUpdateInfo> check_voice_update(const VoiceSite& site) {
  auto channel = voice_update_channel(site.built_in_base);
  auto fetched = fetch_voice_channel_file(channel.manifest_url(), site.built_in_base, kManifestCap);
  if (fetched) return read_manifest(*fetched, "Couldn't parse the update manifest: ");

  std::error_code ec;
  if (!site.resource_dir) return fail(fetched.error());
  auto offline = *site.resource_dir / "voice" / "latest.json";
  if (!std::filesystem::exists(offline, ec)) return fail(fetched.error());
  auto text = read_whole_file(offline);
  if (!text) return fail("Couldn't read the bundled Voice manifest: " + text.error());
  return read_manifest(*text, "Couldn't parse the bundled Voice manifest: ");
}

}  // namespace halvex::voice
