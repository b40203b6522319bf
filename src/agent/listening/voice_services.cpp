/*
 * Starts from the built-in defaults and overlays whatever the installed settings file gives, key
 * by key. The file's text is size-capped, checked for nesting depth, parsed and then validated;
 * the first bad value ends the reading. No partly filled result is returned, since an error
 * replaces the whole.
 */
#include "agent/listening/voice_services.h"

#include <cctype>

#include "framework/core/installed_settings.h"
#include "framework/core/json_read.h"

namespace halvex::agent {
namespace {

// The file holds a few addresses, ports and digests.
constexpr size_t kVoiceServicesCap = 64u << 10;

// 64 hex digits are the 32 bytes of a SHA-256; both letter cases pass.
bool is_hex_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

Result<void> read_text(const json& doc, const char* key, std::string& out) {
  if (!doc.contains(key)) return {};
  auto v = json_read<std::string>(doc[key]);
  if (!v) return fail(std::string(key) + ": " + v.error());
  out = *v;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return {};
}

// Reading as uint16_t gives the range of a port; 0 is refused because it would let the system pick
// one.
Result<void> read_port(const json& doc, const char* key, int& out) {
  if (!doc.contains(key)) return {};
  auto v = json_read<uint16_t>(doc[key]);
  if (!v) return fail(std::string(key) + ": " + v.error());
  if (*v == 0) return fail(std::string(key) + ": port 0");
  out = *v;
  return {};
}

}  // namespace

Result<VoiceServices> read_voice_services(const std::filesystem::path& resource_dir) {
  VoiceServices services;
  std::filesystem::path file = resource_dir / kVoiceServicesFile;
  // It may add accepted model digests and choose the hosts models come from: only its owner may
  // change it.
  auto read = read_installed_settings_file(file, kVoiceServicesCap);
  if (!read) return fail(file.string() + " " + read.error());
  // No file: the defaults stand.
  if (!*read) return services;
  const std::string& text = **read;
  if (json_nesting_exceeds(text)) return fail(file.string() + " is nested too deeply");
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // fails the next check.
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return fail(file.string() + " is not a JSON object");
  // Wrapped in a lambda so that each early return passes through one place that puts the file's
  // path before the message.
  auto checked = [&]() -> Result<void> {
    if (auto r = read_text(doc, "speechModelBaseUrl", services.sources.speech_model_base_url); !r) return r;
    if (auto r = read_text(doc, "kokoroBaseUrl", services.sources.kokoro_base_url); !r) return r;
    if (auto r = read_text(doc, "groqBaseUrl", services.groq_base_url); !r) return r;
    if (auto r = read_port(doc, "enginePort", services.engine.port); !r) return r;
    if (auto r = read_port(doc, "engineLockPort", services.engine.lock_port); !r) return r;
    if (doc.contains("sha256")) {
      if (!doc["sha256"].is_object()) return fail("sha256: expected a map");
      for (const auto& [name, value] : doc["sha256"].items()) {
        if (!value.is_string() || !is_hex_digest(value.get<std::string>()))
          return fail("sha256: " + name + " is not a SHA-256 digest");
        services.sources.add_digest(name, value.get<std::string>());
      }
    }
    return {};
  }();
  if (!checked) return fail(file.string() + ": " + checked.error());
  return services;
}

}  // namespace halvex::agent
