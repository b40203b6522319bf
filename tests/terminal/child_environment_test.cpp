#include "terminal/child_environment.h"

#include <gtest/gtest.h>

#include "cli/claude_cli.h"
#include "support/temp_dir.h"

namespace halvex::terminal {
namespace {

using cli::Environment;

TEST(ChildProgram, ShellThenShellVariableThenBash) {
  struct Case {
    std::optional<std::string> shell;
    std::optional<std::string> shell_var;
    std::string expected;
  };
  const Case cases[] = {
      {"/bin/dash", "/bin/zsh", "/bin/dash"},
      {"  /bin/dash ", "/bin/zsh", "  /bin/dash "},  // used as given, untrimmed
      {"   ", "/bin/zsh", "/bin/zsh"},
      {std::nullopt, "/bin/zsh", "/bin/zsh"},
      {"", std::nullopt, "/bin/bash"},
      {std::nullopt, "/bin/\xff", "/bin/bash"},  // not valid text
      {std::nullopt, "", ""},                    // set, even if empty, is used as it is
  };
  for (const auto& c : cases) {
    Environment env;
    if (c.shell_var) env.set("SHELL", *c.shell_var);
    EXPECT_EQ(choose_program(c.shell, env), c.expected) << c.shell.value_or("<none>");
  }
}

TEST(ChildWorkingFolder, CwdThenHome) {
  struct Case {
    std::string cwd;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/srv/project", "/home/u", "/srv/project"},
      {" /srv/x ", "/home/u", " /srv/x "},
      {"  ", "/home/u", "/home/u"},
      {"", "   ", std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Environment env;
    if (c.home) env.set("HOME", *c.home);
    EXPECT_EQ(choose_working_folder(c.cwd, env), c.expected) << c.cwd;
  }
}

TEST(ChildWorkingFolder, AFolderThatIsNotADirectoryFallsBackToHome) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  Environment child;
  child.set("HOME", "/home/somebody");
  EXPECT_EQ(resolve_working_folder(dir.str(), child), dir.str());
  EXPECT_EQ(resolve_working_folder((dir / "file").string(), child), "/home/somebody");
  EXPECT_EQ(resolve_working_folder((dir / "missing").string(), child), "/home/somebody");
  EXPECT_EQ(resolve_working_folder(std::nullopt, child), "/home/somebody");
  // Without HOME: the user database's home folder.
  EXPECT_FALSE(resolve_working_folder(std::nullopt, Environment()).empty());
}

TEST(ChildEnvironment, SetsTermAndPathAndFiltersTheRest) {
  Environment app({{"HOME", "/home/u"},
                   {"PATH", "/usr/bin"},
                   {"TERM", "dumb"},
                   {"SHELL", "/bin/zsh"},
                   {"NO_COLOR", "1"},
                   {"LANG", "C.UTF-8"}});
  for (auto name : cli::kClaudeSessionVariables) app.set(name, "leak");
  const std::map<std::string, std::string> caller = {
      {"HALVEX_WORKSPACE_ID", "w1"},
      {"AIDER_CODE_THEME", "dark"},
      {"HALVEX_", "bare"},
      {"AIDER_EMPTY", ""},
      {"halvex_workspace_id", "x"},
      {"PATH", "/evil"},
      {"TERM", "vt100"},
      {"HOME", "/evil"},
      {"LD_PRELOAD", "/evil.so"},
  };
  const Environment child = prepare_child_environment(app, {"/usr/bin", "/opt/tools/bin"}, caller);
  EXPECT_EQ(child.get("TERM"), "xterm-256color");
  EXPECT_EQ(child.get("PATH"), "/usr/bin:/opt/tools/bin");
  EXPECT_EQ(child.get("HOME"), "/home/u");
  EXPECT_EQ(child.get("SHELL"), "/bin/zsh");
  EXPECT_EQ(child.get("LANG"), "C.UTF-8");
  EXPECT_EQ(child.get("HALVEX_WORKSPACE_ID"), "w1");
  EXPECT_EQ(child.get("AIDER_CODE_THEME"), "dark");
  EXPECT_EQ(child.get("HALVEX_"), "bare");
  EXPECT_EQ(child.get("AIDER_EMPTY"), "");
  EXPECT_FALSE(child.has("halvex_workspace_id"));
  EXPECT_FALSE(child.has("LD_PRELOAD"));
  for (auto name : cli::kClaudeSessionVariables) EXPECT_FALSE(child.has(name)) << name;
  // NO_COLOR goes only when the application itself runs inside a claude session; it did here.
  EXPECT_FALSE(child.has("NO_COLOR"));
}

TEST(ChildEnvironment, KeepsNoColorOutsideAClaudeSession) {
  Environment app(Environment::Vars{{"NO_COLOR", "1"}, {"PATH", "/usr/bin"}});
  EXPECT_EQ(prepare_child_environment(app, {"/usr/bin"}, {}).get("NO_COLOR"), "1");
  Environment inside(Environment::Vars{{"NO_COLOR", "1"}, {"CLAUDECODE", ""}});
  EXPECT_FALSE(prepare_child_environment(inside, {"/usr/bin"}, {}).has("NO_COLOR"));
}

TEST(ChildEnvironment, KeepsTheApplicationsPathWhenAFolderContainsAColon) {
  Environment app(Environment::Vars{{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(prepare_child_environment(app, {"/usr/bin", "/weird:folder"}, {}).get("PATH"), "/usr/bin:/bin");
}

TEST(ChildEnvironment, FillsShellFromTheUserDatabaseWhenMissing) {
  const Environment child = prepare_child_environment(Environment(), {}, {});
  ASSERT_TRUE(child.has("SHELL"));
  EXPECT_FALSE(child.get("SHELL")->empty());
}

}  // namespace
}  // namespace halvex::terminal
