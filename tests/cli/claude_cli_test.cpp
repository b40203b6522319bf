#include "cli/claude_cli.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace halvex::cli {
namespace {

using Vars = Environment::Vars;

TEST(FindClaudeCli, TheVariableWinsAsGiven) {
  struct Case {
    std::string value;
    std::string program;
  };
  const Case cases[] = {
      {"/opt/claude/bin/claude", "/opt/claude/bin/claude"},
      {"/does/not/exist", "/does/not/exist"},  // not checked: a wrong value shows at launch
      {" /with spaces/claude ", " /with spaces/claude "},
  };
  for (const auto& c : cases) {
    auto found = find_claude_cli(Environment(Vars{{"HALVEX_CLAUDE_BIN", c.value}, {"PATH", "/usr/bin"}}));
    ASSERT_TRUE(found) << c.value;
    EXPECT_EQ(found->program, c.program);
    EXPECT_TRUE(found->leading_args.empty());
  }
}

TEST(FindClaudeCli, SearchesPathForARegularFile) {
  testing::TempDir dir;
  testing::write_file(dir / "b/claude", "#!/bin/sh\n", true);
  testing::write_file(dir / "c/claude", "#!/bin/sh\n", true);
  std::filesystem::create_directories(dir / "a/claude");  // a directory named claude is skipped
  std::filesystem::create_directories(dir / "d");
  std::filesystem::create_symlink(dir / "c/claude", dir / "d/claude");
  std::filesystem::create_directories(dir / "e");
  std::filesystem::create_symlink(dir / "nowhere", dir / "e/claude");  // a broken link is skipped

  auto path = [&](std::initializer_list<const char*> dirs) {
    std::string p;
    for (const char* d : dirs) p += (p.empty() ? "" : ":") + (dir / d).string();
    return p;
  };
  struct Case {
    std::string path;
    std::string program;
  };
  const Case cases[] = {
      {path({"a", "b", "c"}), (dir / "b/claude").string()},
      {path({"a", "e", "d", "b"}), (dir / "d/claude").string()},  // a link to a regular file counts
      {path({"c", "b"}), (dir / "c/claude").string()},
  };
  for (const auto& c : cases) {
    // Blank text in the variable does not count as set.
    auto found = find_claude_cli(Environment(Vars{{"PATH", c.path}, {"HALVEX_CLAUDE_BIN", "   "}}));
    ASSERT_TRUE(found) << c.path;
    EXPECT_EQ(found->program, c.program);
  }
}

TEST(FindClaudeCli, FailsWithTheInstallHint) {
  testing::TempDir dir;
  const std::string expected =
      "Couldn't find the `claude` CLI on your PATH. Install Claude Code and sign in, then restart Halvex Desktop "
      "(or set HALVEX_CLAUDE_BIN to its full path).";
  for (const auto& env : {Environment(), Environment(Vars{{"PATH", dir.str()}}),
                          Environment(Vars{{"PATH", dir.str()}, {"HALVEX_CLAUDE_BIN", "/bad/\xff"}})}) {
    auto found = find_claude_cli(env);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), expected);
  }
}

// An empty or relative entry would make the working folder part of the search: a `claude` left
// in a project would be started in place of the real one.
TEST(FindClaudeCli, EmptyAndRelativePathEntriesAreSkipped) {
  testing::TempDir dir;
  testing::write_file(dir / "claude", "#!/bin/sh\n", true);
  testing::write_file(dir / "rel/claude", "#!/bin/sh\n", true);
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto empty_entry = find_claude_cli(Environment(Vars{{"PATH", "/nonexistent::"}}));
  auto relative_entry = find_claude_cli(Environment(Vars{{"PATH", "rel:."}}));
  std::filesystem::current_path(saved);
  EXPECT_FALSE(empty_entry);
  EXPECT_FALSE(relative_entry);
}

TEST(ClaudeModelAlias, PicksTheFamilyTheSettingNames) {
  struct Case {
    std::string_view model, alias;
  } cases[] = {
      {"claude-opus-4", "opus"},
      {"OPUS", "opus"},
      {"Claude Sonnet 4.5", "sonnet"},
      {"sonnet", "sonnet"},
      {"", "haiku"},
      {"gpt-4o", "haiku"},
      {"opus-vs-sonnet", "opus"},
      {"sonnet then Opus", "opus"},
      {"\xc3\x93pus", "haiku"},  // only ASCII letters change case
  };
  for (const auto& c : cases) EXPECT_EQ(claude_model_alias(c.model), c.alias) << c.model;
}

}  // namespace
}  // namespace halvex::cli
