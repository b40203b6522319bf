// Finding, starting and reporting the Halvex Voice application, against the fake application.
#include <gtest/gtest.h>
#include <algorithm>

#include "support/fake_voice.h"
#include "voice/install.h"
#include "voice/launch.h"

using namespace halvex;
using namespace halvex::voice;
using namespace halvex::testing;
namespace fs = std::filesystem;

TEST(VoiceApp, WithoutTheVariableItIsNotInstalledAndCannotStart) {
  ScopedEnv unset("HALVEX_VOICE_EXE", std::nullopt);
  EXPECT_EQ(to_json(voice_status()).dump(),
            R"({"installed":false,"path":null,"running":false,"pid":null,"uptimeSecs":null,"version":null})");
  EXPECT_EQ(open_voice_app().error(), "Halvex Voice isn't installed yet.");
  EXPECT_EQ(launch_voice_app().error(), "Halvex Voice isn't installed yet.");
  EXPECT_EQ(voice_restart().error(), "Halvex Voice isn't installed yet.");
  EXPECT_EQ(quit_voice_app().error(), "Halvex Voice isn't running.");
}

TEST(VoiceApp, AMissingFileIsNotAnInstall) {
  TempDir dir;
  ScopedEnv exe("HALVEX_VOICE_EXE", (dir / "missing").string());
  EXPECT_FALSE(voice_status().installed);
  EXPECT_EQ(launch_voice_app().error(), "Halvex Voice isn't installed yet.");
}

TEST(VoiceApp, AFolderCountsAsInstalledAndItsLaunchSaysWhyItFails) {
  TempDir dir;
  ScopedEnv exe("HALVEX_VOICE_EXE", dir.path().string());
  EXPECT_EQ(to_json(voice_status()).dump(), R"({"installed":true,"path":")" + dir.path().string() +
                                                R"(","running":false,"pid":null,"uptimeSecs":null,"version":null})");
  auto launched = launch_voice_app();
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), "Couldn't launch Halvex Voice: Permission denied (os error 13)");
  // Installed, so an install only tries the launch: nothing is downloaded or run.
  std::vector<std::string> progress;
  VoiceSite site{.built_in_base = "http://127.0.0.1:9",
                 .resource_dir = std::nullopt,
                 .progress = [&](const std::string& text) { progress.push_back(text); }};
  EXPECT_EQ(voice::voice_install(site).error(), "Couldn't launch Halvex Voice: Permission denied (os error 13)");
  EXPECT_TRUE(progress.empty());
}

TEST(VoiceApp, AnInstalledApplicationIsReportedAndStartedInItsOwnFolder) {
  FakeVoice voice;
  voice.install_now();
  EXPECT_EQ(to_json(voice_status()).dump(), R"({"installed":true,"path":")" + voice.exe.string() +
                                                R"(","running":false,"pid":null,"uptimeSecs":null,"version":null})");

  ASSERT_TRUE(launch_voice_app());
  ASSERT_TRUE(open_voice_app());
  ASSERT_TRUE(voice_restart());
  std::string cwd = " cwd=" + voice.exe.parent_path().string();
  // The three start one after another but log as they run, so their lines may come in any order.
  std::vector<std::string> starts = voice.app_starts(3);
  std::ranges::sort(starts);
  EXPECT_EQ(starts, (std::vector<std::string>{"args=" + cwd, "args=--background" + cwd, "args=--background" + cwd}));
  EXPECT_EQ(quit_voice_app().error(), "Halvex Voice isn't running.");
}

TEST(VoiceApp, InstallOnlyLaunchesAnInstalledApplication) {
  FakeVoice voice;
  voice.install_now();
  std::vector<std::string> progress;
  VoiceSite site{.built_in_base = "http://127.0.0.1:9",
                 .resource_dir = std::nullopt,
                 .progress = [&](const std::string& text) { progress.push_back(text); }};
  ASSERT_TRUE(voice::voice_install(site));
  EXPECT_EQ(voice.app_starts(1).at(0), "args=--background cwd=" + voice.exe.parent_path().string());
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(voice.setup_runs().empty());
}

TEST(VoiceApp, AProgramThatCannotStartIsReported) {
  TempDir dir;
  write_file(dir / "halvex-voice", "not a program");
  fs::permissions(dir / "halvex-voice", fs::perms::owner_read | fs::perms::owner_write);
  ScopedEnv exe("HALVEX_VOICE_EXE", (dir / "halvex-voice").string());
  auto launched = launch_voice_app();
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), "Couldn't launch Halvex Voice: Permission denied (os error 13)");
}
