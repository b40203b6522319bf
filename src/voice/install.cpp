#include "voice/install.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "framework/core/process.h"
#include "framework/core/text.h"
#include "framework/core/unique_fd.h"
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

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

Result<std::filesystem::path> save_installer(std::string_view bytes) {
  // A private folder of our own: nobody else can plant or swap the file between the checksum
  // check, which covers the bytes in memory, and the run, which goes by path.
  std::string pattern = (temp_folder() / "halvex-voice-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return fail("Couldn't save the installer: " + os_error(errno));
  std::filesystem::path folder(pattern);
  std::filesystem::path file = folder / kSavedName;
  auto failed = [&](int err) -> Result<std::filesystem::path> {
    remove_installer_folder(file);
    return fail("Couldn't save the installer: " + os_error(err));
  };
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!fd) return failed(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    done += static_cast<size_t>(n);
  }
  if (::close(fd.release()) != 0) return failed(errno);
  return file;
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
  auto download = fetch_voice_channel_file(channel.installer_url(), site.built_in_base, kInstallerCap);
  if (!download) {
    std::error_code ec;
    if (site.resource_dir) {
      auto offline = *site.resource_dir / "voice" / kOfflineName;
      if (std::filesystem::exists(offline, ec)) {
        // Shipped inside the installed application itself, so it has no checksum file.
        site.progress("Installing offline copy…");
        return as_task("Install task failed: ", [&] { return run_voice_installer(offline); });
      }
    }
    return fail(download.error());
  }

  auto checksum = fetch_voice_channel_file(channel.checksum_url(), site.built_in_base, kChecksumCap);
  if (!checksum)
    return fail("Couldn't fetch the installer checksum (" + checksum.error() +
                "). Refusing to run an unverified installer.");
  std::string checksum_text = utf8_lossy(*checksum);
  auto words = split_white_space(checksum_text);
  std::string expected = words.empty() ? "" : ascii_lower(std::string(words.front()));
  std::string actual = sha256_hex(*download);
  if (expected.empty() || expected != actual)
    return fail("Installer checksum mismatch (expected " + expected + ", got " + actual +
                "). Aborting for your safety.");

  auto saved = save_installer(*download);
  if (!saved) return fail(saved.error());
  site.progress("Installing…");
  auto ran = as_task("Install task failed: ", [&] { return run_voice_installer(*saved); });
  // The setup program has done its work (or failed); a copy left behind would only fill the
  // temporary folder with every install.
  remove_installer_folder(*saved);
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
