#include "voice/install.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "framework/core/download.h"
#include "framework/core/process.h"
#include "framework/core/text.h"
#include "voice/launch.h"

namespace halvex::voice {
namespace {

constexpr size_t kInstallerCap = size_t{1} << 30;
constexpr size_t kChecksumCap = 64 * 1024;
constexpr const char* kSavedName = "halvex-voice-setup.exe";
constexpr const char* kOfflineName = "halvex-voice-setup.exe";

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::filesystem::path temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

std::string ascii_lower(std::string text) {
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

// A failure of the work itself (not of the program it runs) answers with the task's sentence.
template <class F>
Result<void> as_task(const char* failure, F&& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return fail(std::string(failure) + e.what());
  }
}

Result<void> launch_after_install(const VoiceSite& site) {
  site.progress("Launching…");
  if (auto launched = launch_voice_app(); !launched) return launched;
  site.progress("done");
  return {};
}

}  // namespace

Result<std::filesystem::path> installer_path() {
  std::string pattern = (temp_folder() / "halvex-voice-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return fail("Couldn't save the installer: " + os_error(errno));
  return std::filesystem::path(pattern) / kSavedName;
}

void remove_installer_folder(const std::filesystem::path& setup) {
  std::error_code ec;
  std::filesystem::remove_all(setup.parent_path(), ec);
}

Result<void> run_voice_installer(const std::filesystem::path& setup) {
  SpawnOptions options;
  options.argv = {std::filesystem::absolute(setup).string(), "/S"};
  options.stdin_mode = Stdio::Inherit;
  Result<ChildProcess> child = fail("");
  // A file written a moment ago may still be open in a child another thread is starting (until
  // that child's exec closes it): the kernel then refuses to run it for that instant.
  for (int attempt = 0;; ++attempt) {
    child = spawn_process(options);
    if (child || attempt == 20 || child.error().find("os error " + std::to_string(ETXTBSY)) == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!child) return fail("Couldn't run the installer: " + child.error());
  auto status = child->wait_for(std::nullopt);
  std::optional<int> code = status ? exit_code_of(*status) : std::nullopt;
  if (code && *code == 0) return {};
  return fail("Installer exited with code " + std::to_string(code.value_or(-1)));
}

Result<void> install_voice_app(const VoiceSite& site) {
  auto channel = voice_update_channel(site.built_in_base);
  site.progress("Downloading Halvex Voice…");
  auto setup = installer_path();
  if (!setup) return fail(setup.error());
  // The setup program is created exclusively in the private folder, checked against the
  // channel's published SHA-256 once it is whole, and only then given its name and run.
  auto verify = [&](const DownloadedFile& file) -> Result<void> {
    auto checksum = fetch_voice_channel_file(channel.checksum_url(), site.built_in_base, kChecksumCap);
    if (!checksum)
      return fail("Couldn't fetch the installer checksum (" + checksum.error() +
                  "). Refusing to run an unverified installer.");
    std::string checksum_text = utf8_lossy(*checksum);
    auto words = split_white_space(checksum_text);
    std::string expected = words.empty() ? "" : ascii_lower(std::string(words.front()));
    if (expected.empty() || expected != file.sha256)
      return fail("Installer checksum mismatch (expected " + expected + ", got " + file.sha256 +
                  "). Aborting for your safety.");
    return {};
  };
  const std::string url = channel.installer_url();
  auto download = download_file(
      {.url = url, .policy = voice_channel_policy(kInstallerCap), .target = *setup, .mode = 0700, .verify = verify});
  if (!download) {
    remove_installer_folder(*setup);
    const DownloadFailure& failure = download.error();
    switch (failure.stage) {
      case DownloadStage::Verify: return fail(failure.detail);
      case DownloadStage::Create:
      case DownloadStage::Write:
      case DownloadStage::Finish: return fail("Couldn't save the installer: " + failure.detail);
      case DownloadStage::Request:
      case DownloadStage::Status:
      case DownloadStage::Read: break;
    }
    std::error_code ec;
    if (site.resource_dir) {
      auto offline = *site.resource_dir / "voice" / kOfflineName;
      if (std::filesystem::exists(offline, ec)) {
        // Shipped inside the installed application itself, so it has no checksum file.
        site.progress("Installing offline copy…");
        return as_task("Install task failed: ", [&] { return run_voice_installer(offline); });
      }
    }
    return fail(
        voice_channel_error(url, site.built_in_base, kInstallerCap,
                            {failure.status, failure.reason, failure.fault, failure.detail, failure.too_large}));
  }

  site.progress("Installing…");
  auto ran = as_task("Install task failed: ", [&] { return run_voice_installer(*setup); });
  // The setup program has done its work (or failed); a copy left behind would only fill the
  // temporary folder with every install.
  remove_installer_folder(*setup);
  return ran;
}

Result<void> voice_install(const VoiceSite& site) {
  if (find_voice_app()) return launch_voice_app();
  if (auto installed = install_voice_app(site); !installed) return installed;
  return launch_after_install(site);
}

Result<void> voice_update(const VoiceSite& site) {
  if (auto stopped = as_task("Couldn't stop Halvex Voice before updating: ", stop_voice_app); !stopped) return stopped;
  // Whatever the channel offers is installed: the installed version can't be read here.
  if (auto installed = install_voice_app(site); !installed) return installed;
  return launch_after_install(site);
}

Result<void> voice_restart() {
  return as_task("Restart task failed: ", [] {
    if (auto stopped = stop_voice_app(); !stopped) return stopped;
    return launch_voice_app();
  });
}

}  // namespace halvex::voice
