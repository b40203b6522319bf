// The agent's system prompt and the project listing it ends with, on real folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "local_agent/agent_prompt.h"
#include "support/test_support.h"

namespace halvex::local_agent {
namespace {

namespace fs = std::filesystem;

TEST(ProjectRootListing, SkipsBulkyFoldersAndListsFoldersFirst) {
  halvex::testing::TempDir dir;
  for (const char* folder : {"src", ".git", "Node_Modules", "dist", ".github"})
    fs::create_directory(dir.path() / folder);
  halvex::testing::write_file(dir.path() / "README.md", "x");
  fs::create_symlink(dir.path() / "src", dir.path() / "linked");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_EQ(project_root_listing(dir.path().string()),
            "\n\nThe project root holds:\n.github/\nlinked/\nsrc/\nREADME.md\ndangling");
}

TEST(ProjectRootListing, KeepsTheFirstFortyOfEachInByteOrder) {
  halvex::testing::TempDir dir;
  for (int i = 0; i < 50; ++i) fs::create_directory(dir.path() / ("d" + std::to_string(100 + i)));
  std::string listing = project_root_listing(dir.path().string());
  EXPECT_NE(listing.find("\nd139/"), std::string::npos);
  EXPECT_EQ(listing.find("d140/"), std::string::npos);
  EXPECT_TRUE(listing.starts_with("\n\nThe project root holds:\nd100/\nd101/"));
}

TEST(ProjectRootListing, IsEmptyForAnEmptyOrMissingFolder) {
  halvex::testing::TempDir dir;
  fs::create_directory(dir.path() / "node_modules");
  EXPECT_EQ(project_root_listing(dir.path().string()), "");
  EXPECT_EQ(project_root_listing((dir.path() / "gone").string()), "");
}

TEST(SystemPrompt, DiffersByModeOnlyInItsMiddle) {
  halvex::testing::TempDir dir;
  const std::string folder = dir.path().string();
  auto full = build_system_prompt(folder, AgentMode::Full);
  auto restricted = build_system_prompt(folder, AgentMode::Restricted);
  auto planning = build_system_prompt(folder, AgentMode::Planning);
  for (const auto& p : {full, restricted, planning}) {
    EXPECT_TRUE(p.starts_with("You are Halvex's coding agent, working in the project folder `" + folder + "`.\n"));
    EXPECT_TRUE(p.ends_with("Follow any output format the task asked for, exactly.")) << p;
  }
  EXPECT_NE(full.find("\nShell runs any command in the project folder. Use it for builds and tests.\nShell uses sh.\n"),
            std::string::npos);
  EXPECT_NE(restricted.find("Shell runs ONE plain command"), std::string::npos);
  EXPECT_EQ(restricted.find("Shell runs any command"), std::string::npos);
  EXPECT_NE(planning.find("\nThis run is PLANNING ONLY"), std::string::npos);
  EXPECT_EQ(planning.find("Read a file before you edit it."), std::string::npos);
}

TEST(OpeningMessages, SkipBlankHistoryAndSendOtherRolesAsTheUser) {
  auto [messages, task] =
      opening_messages("SYS", {{"user", "fix it"}, {"assistant", "   "}, {"tool", "x"}, {"assistant", "ok"}}, "go");
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(task, 5u);
  EXPECT_EQ(messages[2], (nlohmann::json{{"role", "user"}, {"content", "fix it"}}));
  EXPECT_EQ(messages[3], (nlohmann::json{{"role", "user"}, {"content", "x"}}));
  EXPECT_EQ(messages[4], (nlohmann::json{{"role", "assistant"}, {"content", "ok"}}));
  EXPECT_EQ(messages[5], (nlohmann::json{{"role", "user"}, {"content", "go"}}));
}

}  // namespace
}  // namespace halvex::local_agent
