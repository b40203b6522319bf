#pragma once
// The Halvex Voice update channel: where its manifest, setup program and checksum live, the
// manifest's reading, and the version order.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/app_context.h"
#include "framework/core/http_client.h"
#include "framework/core/result.h"

namespace halvex::voice {

// What the channel code needs of the running application: the maker's built-in channel, the
// resource folder that may hold offline copies, and where progress texts go.
struct VoiceSite {
  std::string built_in_base;  // an https base address without a trailing "/"
  std::optional<std::filesystem::path> resource_dir;
  std::function<void(const std::string&)> progress = [](const std::string&) {};
};

struct VoiceUpdateChannel {
  std::string base;  // no trailing "/"
  std::string installer;
  std::string manifest;

  std::string manifest_url() const { return base + "/" + manifest; }
  std::string installer_url() const { return base + "/" + installer; }
  std::string checksum_url() const { return installer_url() + ".sha256"; }
};

// HALVEX_VOICE_UPDATE_URL (trimmed, trailing "/" removed) when it holds an address, else the
// built-in channel. The variable is read anew on every call.
VoiceUpdateChannel voice_update_channel(std::string_view built_in_base);

// The body of one channel file. Fails with "Couldn't reach the Voice update channel at …",
// "{url} not available: …" or "Download failed: …"; bodies past `cap` bytes fail to download.
Result<std::string> fetch_voice_channel_file(const std::string& url, std::string_view built_in_base, size_t cap);

// The channel's HTTP rules: 30 s to connect, under 1 byte a second for a minute fails, redirects
// within the address's scheme, at most `cap` bytes.
HttpPolicy voice_channel_policy(size_t cap);

// How an exchange with the channel that did not deliver reads (the sentences above).
struct ChannelMiss {
  long status = 0;
  std::string reason;
  HttpFault fault = HttpFault::None;
  std::string error;
  bool too_large = false;
};
std::string voice_channel_error(const std::string& url, std::string_view built_in_base, size_t cap,
                                const ChannelMiss& miss);

// "1.2.3-beta.4" → 1, 2, 3, 0, 4: each part between ".", "-" and "+" by its leading digits.
std::vector<uint64_t> version_parts(std::string_view version);
// Whether `candidate` is newer than `installed`, element by element, a missing element being 0.
bool is_newer_version(std::string_view candidate, std::string_view installed);

// The answer of `voice_check_update`.
struct VoiceUpdateInfo {
  std::optional<std::string> current_version;
  std::string latest_version;
  std::optional<std::string> notes;
  bool available = false;
};
ordered_json to_json(const VoiceUpdateInfo& info);

// Reads the channel's manifest, or the offline one of the resource folder when the channel can't
// be reached.
Result<VoiceUpdateInfo> check_voice_update(const VoiceSite& site);

}  // namespace halvex::voice
