/*
 * Checks the list of folders in which command-line tools are searched: the entries of PATH in
 * their own order, followed by well-known tool folders that exist. Home folders are created in a
 * temporary HOME, while system folders are looked up on the running machine, so the expected list
 * is partly computed. Most tests pass an explicit environment; the last one changes the real
 * process environment and puts PATH back.
 */
#include "cli/search_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace halvex::cli {
namespace {

// The system folders of the list exist or not depending on the machine.
std::vector<std::string> existing_system_folders() {
  // May be empty. The order matters, because the tests compare whole lists.
  std::vector<std::string> out;
  for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin"})
    if (std::filesystem::is_directory(dir)) out.push_back(dir);
  return out;
}

TEST(CliSearchPath, PathEntriesFirstThenExistingToolFolders) {
  testing::TempDir home;
  std::filesystem::create_directories(home / ".local/bin");
  std::filesystem::create_directories(home / ".cargo/bin");
  std::filesystem::create_directories(home / ".volta");  // no bin inside: not listed

  // PATH splits into `/a`, `/b`, an empty entry, `/a` and another empty entry. The empty ones are
  // dropped, but the repeated `/a` stays: PATH entries are neither merged nor checked for
  // existence.
  Environment env(Environment::Vars{{"PATH", "/a:/b::/a:"}, {"HOME", home.str()}});
  std::vector<std::string> expected = {"/a", "/b", "/a", (home / ".local/bin").string()};
  // /usr/local/bin comes after ~/.cargo/bin when it exists; /opt/homebrew/bin before it.
  auto system = existing_system_folders();
  expected.push_back((home / ".cargo/bin").string());
  for (const auto& dir : system) expected.push_back(dir);
  EXPECT_EQ(cli_search_path(env), expected);
}

TEST(CliSearchPath, AFolderAlreadyOnPathIsNotRepeated) {
  testing::TempDir home;
  std::filesystem::create_directories(home / ".local/bin");
  const std::string local = (home / ".local/bin").string();

  Environment same(Environment::Vars{{"PATH", "/x:" + local}, {"HOME", home.str()}});
  // The folder keeps its place from PATH, index 1 after `/x`, and is not added again among the
  // tool folders.
  auto list = cli_search_path(same);
  EXPECT_EQ(std::count(list.begin(), list.end(), local), 1);
  EXPECT_EQ(list[1], local);

  // Another spelling of the same folder counts as different.
  Environment slash(Environment::Vars{{"PATH", local + "/"}, {"HOME", home.str()}});
  list = cli_search_path(slash);
  // Folders are compared as text, so the spelling with a slash stays at index 0 and the plain one
  // is added once after it.
  EXPECT_EQ(std::count(list.begin(), list.end(), local), 1);
  EXPECT_EQ(list[0], local + "/");
}

TEST(CliSearchPath, AHomeEndingInASlashGivesNoDoubleSlash) {
  testing::TempDir home;
  std::filesystem::create_directories(home / ".bun/bin");
  Environment env(Environment::Vars{{"PATH", "/usr/bin"}, {"HOME", home.str() + "/"}});
  auto list = cli_search_path(env);
  // Guards the index below. PATH fills index 0, and the one tool folder created in this home must
  // come next, ahead of any system folder.
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[1], (home / ".bun/bin").string());
}

// An empty HOME counts the same as an unset one, so no home folders are built from it.
TEST(CliSearchPath, WithoutHomeOnlySystemFoldersAreAdded) {
  for (const auto& env :
       {Environment(Environment::Vars{{"PATH", "/p"}}), Environment(Environment::Vars{{"PATH", "/p"}, {"HOME", ""}})}) {
    std::vector<std::string> expected = {"/p"};
    for (const auto& dir : existing_system_folders()) expected.push_back(dir);
    EXPECT_EQ(cli_search_path(env), expected);
  }
}

// With neither PATH nor HOME the list may be empty, and that is a valid result.
TEST(CliSearchPath, WithoutPathOnlyToolFolders) {
  EXPECT_EQ(cli_search_path(Environment()), existing_system_folders());
}

TEST(CliSearchPath, ReadsTheProcessEnvironmentEachTime) {
  testing::TempDir home;
  const char* old_path = std::getenv("PATH");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", "/first", 1);
  EXPECT_EQ(cli_search_path().front(), "/first");
  ::setenv("PATH", "/second", 1);
  // A list remembered from the first call would still begin with `/first`.
  EXPECT_EQ(cli_search_path().front(), "/second");
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace halvex::cli
