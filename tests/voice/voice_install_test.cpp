// Installing and updating Halvex Voice from the loopback channel: the checksum, the private
// temporary file (gone after the run), the offline copy, the setup program's failures and the
// progress texts.

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "framework/core/sha256.h"
#include "support/fake_voice.h"
#include "support/http_test.h"
#include "support/update_service.h"
#include "voice/install.h"
#include "voice/launch.h"

using namespace halvex;
using namespace halvex::voice;
using namespace halvex::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBuiltIn = "https://updates.example.invalid/voice";

// Records the progress texts from whichever thread reports them.
struct Progress {
  std::mutex mutex;
  std::vector<std::string> texts;
  VoiceSite site(std::optional<fs::path> resources = std::nullopt) {
    return {.built_in_base = kBuiltIn, .resource_dir = std::move(resources), .progress = [this](const std::string& t) {
              std::lock_guard lock(mutex);
              texts.push_back(t);
            }};
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return texts;
  }
};

struct Channel {
  UpdateService service;
  ScopedEnv url{"HALVEX_VOICE_UPDATE_URL", service.base()};
  Channel() { service.publish_voice("1.4.0", fake_voice_setup(), "Quicker start"); }
  void checksum(const std::string& text) const { service.serve_file("halvex-voice-setup.exe.sha256", text); }
};

// The setup programs saved in the temporary folder: under the fixed name itself, or in a folder
// of their own there.
std::vector<fs::path> saved_setups(const fs::path& tmp) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(tmp)) {
    if (entry.path().filename() == "halvex-voice-setup.exe") out.push_back(entry.path());
    if (entry.is_directory() && fs::exists(entry.path() / "halvex-voice-setup.exe"))
      out.push_back(entry.path() / "halvex-voice-setup.exe");
  }
  return out;
}

}  // namespace

TEST(VoiceInstall, InstallsTheVerifiedSetupProgramAndStartsTheApplication) {
  FakeVoice voice;
  Channel channel;
  // An upper-case digest followed by the file name matches.
  std::string digest = sha256_hex(read_file(fake_voice_setup()));
  for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  channel.checksum(digest + "  halvex-voice-setup.exe\n");
  // A file planted under the fixed name in the shared temporary folder is never the one run.
  write_file(voice.tmp / "halvex-voice-setup.exe", "#!/bin/sh\necho planted >> '" + voice.setup_log.string() + "'\n");
  fs::permissions(voice.tmp / "halvex-voice-setup.exe", fs::perms::owner_all);

  Progress progress;
  auto installed = voice::voice_install(progress.site());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(progress.seen(),
            (std::vector<std::string>{"Downloading Halvex Voice…", "Installing…", "Launching…", "done"}));
  EXPECT_EQ(voice.setup_runs(), std::vector<std::string>{"setup /S"});
  EXPECT_TRUE(voice_status().installed);
  EXPECT_EQ(voice.app_starts(1).at(0), "args=--background cwd=" + voice.exe.parent_path().string());

  // It ran from a private folder of its own, which is gone once the install ended; the planted
  // file is left as it was.
  auto places = voice.setup_places();
  ASSERT_EQ(places.size(), 1u);
  fs::path ran = places[0].substr(0, places[0].find(' '));
  EXPECT_EQ(ran.filename(), "halvex-voice-setup.exe");
  EXPECT_EQ(ran.parent_path().parent_path(), voice.tmp);
  EXPECT_TRUE(ran.parent_path().filename().string().starts_with("halvex-voice-")) << ran;
  EXPECT_EQ(places[0], ran.string() + " 700 700");
  EXPECT_FALSE(fs::exists(ran.parent_path()));
  EXPECT_EQ(voice.tmp_entries(), std::vector<std::string>{"halvex-voice-setup.exe"});

  auto asked = channel.service.requests();
  EXPECT_EQ(asked,
            (std::vector<std::string>{"GET /halvex-voice-setup.exe */*", "GET /halvex-voice-setup.exe.sha256 */*"}));
}

TEST(VoiceInstall, AnUnverifiedSetupProgramIsNeverRun) {
  FakeVoice voice;
  Channel channel;
  std::string actual = sha256_hex(read_file(fake_voice_setup()));
  struct Case {
    std::optional<std::string> checksum;  // none: the file is missing
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"", "Installer checksum mismatch (expected , got " + actual + "). Aborting for your safety."},
           {"  \n", "Installer checksum mismatch (expected , got " + actual + "). Aborting for your safety."},
           {std::string(64, '0') + "  halvex-voice-setup.exe", "Installer checksum mismatch (expected " +
                                                                   std::string(64, '0') + ", got " + actual +
                                                                   "). Aborting for your safety."},
           {std::nullopt, "Couldn't fetch the installer checksum ("},
       }) {
    if (c.checksum)
      channel.checksum(*c.checksum);
    else
      fs::remove(channel.service.root() / "halvex-voice-setup.exe.sha256");
    Progress progress;
    auto installed = voice::voice_install(progress.site());
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    if (!c.checksum) {
      EXPECT_TRUE(installed.error().ends_with("). Refusing to run an unverified installer.")) << installed.error();
    }
    EXPECT_EQ(progress.seen(), std::vector<std::string>{"Downloading Halvex Voice…"});
  }
  EXPECT_TRUE(voice.setup_runs().empty());
  EXPECT_TRUE(saved_setups(voice.tmp).empty());
  EXPECT_FALSE(voice_status().installed);
}

TEST(VoiceInstall, TheOfflineCopyInstallsWhenTheDownloadFails) {
  FakeVoice voice;
  ScopedEnv url("HALVEX_VOICE_UPDATE_URL", "http://127.0.0.1:" + std::to_string(free_port()));
  TempDir resources;
  Progress without;
  auto refused = voice::voice_install(without.site(resources.path()));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Couldn't reach the Voice update channel at ")) << refused.error();

  fs::create_directories(resources / "voice");
  fs::copy_file(fake_voice_setup(), resources / "voice" / "halvex-voice-setup.exe");
  Progress progress;
  auto installed = voice::voice_install(progress.site(resources.path()));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(progress.seen(),
            (std::vector<std::string>{"Downloading Halvex Voice…", "Installing offline copy…", "Launching…", "done"}));
  EXPECT_EQ(voice.setup_runs(), std::vector<std::string>{"setup /S"});
  EXPECT_EQ(voice.app_starts(1).size(), 1u);
}

TEST(VoiceInstall, ASetupProgramThatFailsIsReportedAndNothingLaunches) {
  FakeVoice voice;
  Channel channel;
  for (auto [how, error] : std::vector<std::pair<std::string, std::string>>{
           {"3", "Installer exited with code 3"}, {"signal", "Installer exited with code -1"}}) {
    ScopedEnv exit_as("HALVEX_FAKE_SETUP_EXIT", how);
    Progress progress;
    auto installed = voice::voice_install(progress.site());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), error);
    // No "done": the page keeps the last text until the command's own answer.
    EXPECT_EQ(progress.seen(), (std::vector<std::string>{"Downloading Halvex Voice…", "Installing…"}));
    // A failed install leaves nothing behind in the temporary folder either.
    EXPECT_TRUE(voice.tmp_entries().empty());
  }
  EXPECT_EQ(voice.setup_places().size(), 2u);
  EXPECT_FALSE(voice_status().installed);
}

TEST(VoiceInstall, ASetupProgramThatInstallsNothingEndsWithoutDone) {
  FakeVoice voice;
  Channel channel;
  ScopedEnv nothing("HALVEX_FAKE_VOICE_APP", std::nullopt);
  Progress progress;
  EXPECT_EQ(voice::voice_install(progress.site()).error(), "Halvex Voice isn't installed yet.");
  EXPECT_EQ(progress.seen(), (std::vector<std::string>{"Downloading Halvex Voice…", "Installing…", "Launching…"}));
}

TEST(VoiceInstall, ASetupProgramThatCannotRunIsReported) {
  TempDir dir;
  write_file(dir / "setup", "MZ not for this system");
  fs::permissions(dir / "setup", fs::perms::owner_all);
  auto ran = run_voice_installer(dir / "setup");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "Couldn't run the installer: Exec format error (os error 8)");
}

TEST(VoiceInstall, ProgressIsReportedWhileASlowDownloadRuns) {
  FakeVoice voice;
  Channel channel;
  channel.service.serve_file("halvex-voice-setup.exe.slow", "2");
  Progress progress;
  auto install = std::async(std::launch::async, [&] { return voice::voice_install(progress.site()); });
  ASSERT_TRUE(eventually([&] { return !progress.seen().empty(); }));
  EXPECT_EQ(progress.seen(), std::vector<std::string>{"Downloading Halvex Voice…"});
  EXPECT_EQ(install.wait_for(0ms), std::future_status::timeout);
  auto installed = install.get();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(progress.seen().back(), "done");
}

TEST(VoiceInstall, UpdateInstallsWhateverTheChannelOffers) {
  FakeVoice voice;
  voice.install_now();
  Channel channel;
  Progress progress;
  auto updated = voice::voice_update(progress.site());
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(voice.setup_runs(), std::vector<std::string>{"setup /S"});
  EXPECT_EQ(progress.seen(),
            (std::vector<std::string>{"Downloading Halvex Voice…", "Installing…", "Launching…", "done"}));
  EXPECT_EQ(voice.app_starts(1).at(0), "args=--background cwd=" + voice.exe.parent_path().string());
}

TEST(VoiceInstall, ARedirectToAnotherSchemeRunsNothing) {
  FakeVoice voice;
  Channel channel;
  channel.service.serve_file("halvex-voice-setup.exe.redirect", "https://127.0.0.1:1/halvex-voice-setup.exe");
  Progress progress;
  auto installed = voice::voice_install(progress.site());
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("Couldn't reach the Voice update channel")) << installed.error();
  EXPECT_TRUE(voice.setup_runs().empty());
}
