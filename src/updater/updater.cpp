/*
 * Carries an update from the installed settings to a restarted program. The settings and running
 * version build an Updater, whose check fetches the manifest and turns it into an offer only when
 * this platform has something newer. Downloading that offer stages the package beside the program
 * and verifies its signature, and a separate step commits it over the program. The restart then
 * replaces the process image. For a restart after an update, the program's path can still be found
 * once its file has been replaced.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "framework/core/atomic_file.h"
#include "framework/core/download.h"
#include "framework/core/installed_settings.h"
#include "framework/core/json_read.h"
#include "framework/core/unique_fd.h"
#include "updater/fetch.h"

namespace halvex::updater {
namespace {

// Size caps in bytes: 1 MiB for the manifest, 512 MiB for the package and 64 KiB for the settings
// file.
constexpr size_t kManifestCap = 1u << 20;
constexpr size_t kPackageCap = 512u << 20;
constexpr size_t kSettingsCap = 64u << 10;

// A value of another type counts as absent, so a manifest with "version": 2 is reported as having
// no version.
std::optional<std::string> optional_string(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<std::optional<UpdateSettings>> read_installed_settings(const std::filesystem::path& resource_dir) {
  auto path = resource_dir / "update-service.json";
  auto read = read_installed_settings_file(path, kSettingsCap);
  if (!read) return fail(path.string() + " " + read.error());
  // The outer result is a failed read, the inner optional a file that does not exist; only the
  // first is an error.
  if (!*read) return std::nullopt;
  const std::string* text = &**read;
  // Depth is measured on the raw text, so deeply nested input is turned away before the parser
  // sees it.
  if (json_nesting_exceeds(*text)) return fail(path.string() + " is nested too deeply");
  // With exceptions off, malformed JSON gives a discarded value, which the object test below
  // refuses as well.
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return fail(path.string() + " is not a JSON object");
  auto endpoint = optional_string(doc, "endpoint");
  auto key = optional_string(doc, "publicKey");
  if (!endpoint || !key) return fail(path.string() + " needs \"endpoint\" and \"publicKey\" texts");
  return UpdateSettings{*endpoint, *key};
}

ordered_json to_json(const UpdateInfo& info) {
  ordered_json out;
  out["available"] = info.available;
  out["currentVersion"] = info.current_version;
  // Absent values are written as null, so all four keys are present in every answer.
  out["latestVersion"] = info.latest_version ? ordered_json(*info.latest_version) : ordered_json(nullptr);
  out["notes"] = info.notes ? ordered_json(*info.notes) : ordered_json(nullptr);
  return out;
}

// Chosen when the program is compiled, so a 32-bit build asks for the 32-bit package even on a
// 64-bit system.
std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

// The version is judged before the platforms are looked at, so a manifest that names the current
// version answers "nothing newer" even if its platforms part is missing or malformed.
Result<std::optional<OfferedUpdate>> read_manifest(std::string_view text, const Version& current) {
  if (json_nesting_exceeds(text, 32)) return fail("the manifest is nested too deeply");
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return fail("the manifest is not a JSON object");
  auto version_text = optional_string(doc, "version");
  if (!version_text) return fail("the manifest has no version");
  auto version = parse_version(*version_text);
  if (!version) return fail("the manifest's version \"" + *version_text + "\" is not a version number");
  // Only a newer version is ever offered: an equal or older one would be a downgrade.
  if (*version <= current) return std::nullopt;
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail("the manifest has no platforms");
  auto entry = platforms->find(std::string(platform_key()));
  // A newer version without a package for this platform is no offer, not an error.
  if (entry == platforms->end()) return std::nullopt;
  if (!entry->is_object()) return fail("the manifest's " + std::string(platform_key()) + " entry is not an object");
  auto url = optional_string(*entry, "url");
  if (!url || url->empty()) return fail("the manifest's " + std::string(platform_key()) + " entry has no url");
  if (auto allowed = check_update_url(*url); !allowed) return fail(allowed.error());
  OfferedUpdate offer;
  // The manifest's own text is kept, including a leading "v" if it has one.
  offer.version = *version_text;
  offer.notes = optional_string(doc, "notes");
  offer.url = *url;
  // A missing signature is carried as empty and refused by the verification.
  offer.signature = optional_string(*entry, "signature").value_or("");
  return offer;
}

// Endpoint, key and running version are all checked here, so an Updater that exists has a parsed
// key and a version to compare with.
Result<Updater> Updater::build(const UpdateSettings& settings, std::string_view current_version) {
  if (auto allowed = check_update_url(settings.endpoint); !allowed) return fail(allowed.error());
  auto key = parse_public_key(settings.public_key);
  if (!key) return fail(key.error());
  auto current = parse_version(current_version);
  if (!current) return fail("the running version \"" + std::string(current_version) + "\" is not a version number");
  return Updater(settings.endpoint, *key, std::move(*current));
}

Result<std::optional<OfferedUpdate>> Updater::check() const {
  auto reply = fetch(endpoint_, "application/json", kManifestCap);
  if (!reply) return fail(reply.error());
  // Status 204 has no body to parse and means there is no update; any other status from 200 to 299
  // has to bring a manifest.
  if (reply->status == 204) return std::nullopt;
  if (reply->status < 200 || reply->status > 299)
    return fail("the update service answered with status " + std::to_string(reply->status));
  return read_manifest(reply->body, current_);
}

Result<StagedDownload> Updater::download_verified(const OfferedUpdate& offer,
                                                  const std::filesystem::path& program) const {
  // The signature is looked at before anything is downloaded: without a usable one nothing could
  // be installed anyway.
  if (offer.signature.empty()) return fail("the update has no signature");
  // The offer is a plain struct a caller can fill in, so its address is checked again here.
  if (auto allowed = check_update_url(offer.url); !allowed) return fail(allowed.error());
  // Staying in the program's folder lets the final rename work within one file system:
  // "/opt/app/halvex" is staged as "/opt/app/halvex.halvex-update".
  std::filesystem::path part = program.string() + ".halvex-update";
  auto verify = [&](const DownloadedFile& file) -> Result<void> {
    if (file.size == 0) return fail("the update package is empty");
    // The signature check needs the package as one block, so the whole file is read into memory,
    // up to the package cap.
    auto bytes = read_whole_file(file.part);
    if (!bytes) return fail(bytes.error());
    if (auto verified = verify_signature(key_, offer.signature, *bytes); !verified) return fail(verified.error());
    return {};
  };
  auto staged = download_staged({.url = offer.url,
                                 .policy = update_policy(kPackageCap),
                                 .headers = {{"Accept", "application/octet-stream"}},
                                 .target = program,
                                 .part = part,
                                 .mode = 0755,
                                 .flush = true,
                                 .verify = verify});
  if (staged) return std::move(*staged);
  const DownloadFailure& failure = staged.error();
  // Stages that concern the local file or the reply status get their own wording. The others, and
  // a read that failed for a reason other than size, fall through to the detail as it was given.
  switch (failure.stage) {
    case DownloadStage::Create: return fail("couldn't create " + part.string() + ": " + failure.detail);
    case DownloadStage::Write: return fail("couldn't write " + part.string() + ": " + failure.detail);
    case DownloadStage::Status: return fail("Download request failed with status: " + std::to_string(failure.status));
    case DownloadStage::Read:
      if (failure.too_large) return fail("the reply is larger than " + std::to_string(kPackageCap) + " bytes");
      break;
    case DownloadStage::Request:
    case DownloadStage::Verify:
    case DownloadStage::Finish: break;
  }
  return fail(failure.detail);
}

Result<void> install_program(StagedDownload& package) {
  // The target was fixed when the package was staged, so the caller does not name the program
  // again.
  if (auto placed = package.commit(); !placed)
    return fail("couldn't replace " + package.target().string() + ": " + placed.error());
  return {};
}

Result<std::filesystem::path> running_program() {
  std::error_code ec;
  // The link is read rather than resolved, since resolving would fail once the old file is gone.
  // The error code form reports failure without throwing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("can't find the running program: " + ec.message());
  // A program replaced while running reads "<path> (deleted)"; the path is still where it belongs.
  std::string text = path.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return std::filesystem::path(text);
}

Result<void> exec_program(const std::filesystem::path& program) {
  auto cmdline = read_whole_file("/proc/self/cmdline");
  if (!cmdline) return fail(cmdline.error());
  std::vector<std::string> args;
  // Each argument in this file ends with a NUL byte. Splitting keeps empty arguments: "app\0\0x\0"
  // gives "app", "" and "x".
  for (size_t start = 0; start < cmdline->size();) {
    size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    args.emplace_back(cmdline->substr(start, end - start));
    start = end + 1;
  }
  // An empty command line still needs a first argument, by convention the program's name.
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not be changed or moved before execv;
  // the null pointer after them marks the end of the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Nothing this process holds open (sockets of the web engine, the session bus, pipes of
  // children) may leak into the new program.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execv(program.c_str(), argv.data());
  // Reached only when execv fails, since success replaces this process. The descriptors were
  // marked close-on-exec, not closed, so the process still has them open here.
  return fail("can't start " + program.string() + ": " + os_error_text(errno));
}

}  // namespace halvex::updater
