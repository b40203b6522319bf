#include <sys/stat.h>

#include "project/file_access.h"
#include "tool_test_support.h"

namespace halvex::local_agent {
namespace {

using namespace testing;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(WriteTool, CreatesFoldersAndCountsBytes) {
  TempTree tree;
  EXPECT_EQ(run_tool(tree.str(), "Write", {{"file_path", "a/b/c.txt"}, {"content", "\xc3\xa9"}}),
            answer("Wrote a/b/c.txt (2 bytes)."));
  EXPECT_EQ(tree.read("a/b/c.txt"), "\xc3\xa9");
  EXPECT_EQ(run_tool(tree.str(), "Write", {{"file_path", "empty.txt"}, {"content", ""}}),
            answer("Wrote empty.txt (0 bytes)."));
  EXPECT_TRUE(tree.exists("empty.txt"));
}

TEST(WriteTool, ReplacesAFileInOneRenameKeepingItsMode) {
  TempTree tree;
  tree.write("secret.env", "TOKEN=old\n");
  ::chmod((tree / "secret.env").c_str(), 0600);
  tree.write("run.sh", "#!/bin/sh\n");
  ::chmod((tree / "run.sh").c_str(), 0755);
  struct stat before {};
  ::stat((tree / "secret.env").c_str(), &before);

  EXPECT_FALSE(run_tool(tree.str(), "Write", {{"file_path", "secret.env"}, {"content", "TOKEN=new\n"}}).is_error);
  EXPECT_FALSE(
      run_tool(tree.str(), "Edit", {{"file_path", "run.sh"}, {"old_string", "sh"}, {"new_string", "bash"}}).is_error);
  EXPECT_EQ(tree.read("secret.env"), "TOKEN=new\n");
  EXPECT_EQ(tree.read("run.sh"), "#!/bin/bash\n");
  EXPECT_EQ(mode_of(tree / "secret.env"), 0600u);
  EXPECT_EQ(mode_of(tree / "run.sh"), 0755u);
  struct stat after {};
  ::stat((tree / "secret.env").c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the name; the old one was never half-written
  // No temporary sibling is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.path()), {}), 2);
}

TEST(WriteTool, ANearlyFullDiskLeavesTheOldFileWhole) {
  // A tiny file system that cannot hold the new text: the save fails and the old text stays.
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempTree tree;
  tree.mkdir("disk");
  std::string mount = "mount -t tmpfs -o size=64k tmpfs " + (tree / "disk").string() + " 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
  tree.write("disk/notes.txt", "precious\n");
  const std::string huge(256 * 1024, 'x');
  auto written = run_tool(tree.str(), "Write", {{"file_path", "disk/notes.txt"}, {"content", huge}});
  auto edited =
      run_tool(tree.str(), "Edit", {{"file_path", "disk/notes.txt"}, {"old_string", "precious"}, {"new_string", huge}});
  const std::string kept = tree.read("disk/notes.txt");
  std::string unmount = "umount " + (tree / "disk").string();
  std::system(unmount.c_str());
  EXPECT_TRUE(written.is_error);
  EXPECT_TRUE(written.text.starts_with("Couldn't write `disk/notes.txt`: No space left on device")) << written.text;
  EXPECT_TRUE(edited.is_error);
  EXPECT_TRUE(edited.text.starts_with("Couldn't save `disk/notes.txt`: No space left on device")) << edited.text;
  EXPECT_EQ(kept, "precious\n");
}

TEST(EditTool, ReplacesOneSnippetOrEveryOneWithTheFilesLineEndings) {
  struct Case {
    std::string before;
    json args;  // file_path is added
    ToolOutcome expected;
    std::string after;
  } cases[] = {
      {"a\r\nb\r\n",
       {{"old_string", "a\nb"}, {"new_string", "x\ny"}},
       answer("Edited f.txt (1 replacement)."),
       "x\r\ny\r\n"},
      {"a\nb\n", {{"old_string", "a\r\nb"}, {"new_string", "x\ry"}}, answer("Edited f.txt (1 replacement)."), "x\ny\n"},
      {"x x\n",
       {{"old_string", "x"}, {"new_string", "y"}},
       failure("That snippet appears 2 times in `f.txt` \u2014 include more surrounding lines, or pass replace_all."),
       "x x\n"},
      {"x x\n",
       {{"old_string", "x"}, {"new_string", "y"}, {"replace_all", true}},
       answer("Edited f.txt (2 replacements)."),
       "y y\n"},
      {"x x\n",
       {{"old_string", "x"}, {"new_string", "y"}, {"replace_all", "true"}},
       failure("That snippet appears 2 times in `f.txt` \u2014 include more surrounding lines, or pass replace_all."),
       "x x\n"},
      {"aaaa",
       {{"old_string", "aa"}, {"new_string", "b"}, {"replace_all", true}},
       answer("Edited f.txt (2 replacements)."),
       "bb"},
      {"a b\n", {{"old_string", " "}, {"new_string", ""}}, answer("Edited f.txt (1 replacement)."), "ab\n"},
      {"a b\n",
       {{"old_string", ""}, {"new_string", "x"}},
       failure("Edit needs old_string. Use Write to create a file."),
       "a b\n"},
      {"abc\n",
       {{"old_string", "abd"}, {"new_string", "x"}},
       failure("That snippet isn't in `f.txt` \u2014 read the file again and copy the text exactly."),
       "abc\n"},
      {"caf\xe9\n",
       {{"old_string", "caf"}, {"new_string", "x"}},
       failure("Couldn't read `f.txt`: stream did not contain valid UTF-8"),
       "caf\xe9\n"},
  };
  for (const auto& c : cases) {
    TempTree tree;
    tree.write("f.txt", c.before);
    json args = c.args;
    args["file_path"] = "f.txt";
    EXPECT_EQ(run_tool(tree.str(), "Edit", args), c.expected)
        << args.dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(tree.read("f.txt"), c.after) << args.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

TEST(EditTool, NeedsAReadableFile) {
  TempTree tree;
  tree.mkdir("src");
  EXPECT_EQ(run_tool(tree.str(), "Edit", {{"file_path", "nope.txt"}, {"old_string", "a"}, {"new_string", "b"}}),
            failure("Couldn't read `nope.txt`: No such file or directory (os error 2)"));
  EXPECT_EQ(run_tool(tree.str(), "Edit", {{"file_path", "src"}, {"old_string", "a"}, {"new_string", "b"}}),
            failure("Couldn't read `src`: Is a directory (os error 21)"));
}

// The whole file is held in memory to be edited: past the project files' read limit it is refused,
// and left as it was.
TEST(EditTool, RefusesAFileLargerThanTheReadLimit) {
  TempTree tree;
  const std::string at_limit = "needle\n" + std::string(project::kMaxReadBytes - 7, 'a');
  const std::string over_limit = at_limit + "a";
  tree.write("at.txt", at_limit);
  tree.write("over.txt", over_limit);
  const json edit = {{"old_string", "needle"}, {"new_string", "pin"}};
  json args = edit;
  args["file_path"] = "at.txt";
  EXPECT_EQ(run_tool(tree.str(), "Edit", args), answer("Edited at.txt (1 replacement)."));
  EXPECT_EQ(tree.read("at.txt"), "pin\n" + std::string(project::kMaxReadBytes - 7, 'a'));
  args["file_path"] = "over.txt";
  EXPECT_EQ(run_tool(tree.str(), "Edit", args),
            failure("Couldn't read `over.txt`: it is larger than 512 KiB, the most that can be edited here."));
  EXPECT_EQ(tree.read("over.txt"), over_limit);
}

TEST(DeleteTool, RemovesFilesOnly) {
  TempTree tree;
  tree.write("src/a.txt", "a");
  EXPECT_EQ(run_tool(tree.str(), "Delete", {{"file_path", "src"}}),
            failure("`src` is a folder \u2014 Delete only removes files."));
  EXPECT_EQ(run_tool(tree.str(), "Delete", {{"file_path", "src/gone.txt"}}), failure("`src/gone.txt` does not exist."));
  EXPECT_EQ(run_tool(tree.str(), "Delete", {{"file_path", "  "}}), failure("Delete needs a file_path."));
  EXPECT_EQ(run_tool(tree.str(), "Delete", {{"file_path", "src/a.txt"}}), answer("Deleted src/a.txt."));
  EXPECT_FALSE(tree.exists("src/a.txt"));
  EXPECT_TRUE(tree.exists("src"));
}

TEST(ChangingTools, StayInsideTheProjectAndOutOfGitsOwnFolder) {
  TempTree tree, outside;
  tree.write(".git/config", "[core]\n");
  tree.write("sub/.git", "gitdir: ../.git/modules/sub\n");
  tree.link("cfg", ".git/config");
  tree.link("meta", ".git");
  outside.write("victim.txt", "safe\n");
  tree.link("escape.txt", (outside / "victim.txt").string());
  tree.link("away", outside.str());

  const std::string kGit = "That path is inside git's own folder.";
  const std::string kOutside = "That path is outside the project.";
  struct Case {
    std::string tool;
    std::string path;
    std::string refusal;
  } cases[] = {
      {"Write", ".git/config", kGit},
      {"Write", ".git/hooks/pre-commit", kGit},
      {"Write", "cfg", kGit},
      {"Write", "meta/new", kGit},
      {"Write", "sub/.git", kGit},
      {"Edit", ".git/config", kGit},
      {"Delete", ".git/config", kGit},
      {"Delete", "cfg", kGit},
      {"Write", "escape.txt", kOutside},
      {"Write", "away/new.txt", kOutside},
      {"Edit", "escape.txt", kOutside},
      {"Delete", "escape.txt", kOutside},
      {"Write", "../x.txt", kOutside},
      {"Write", "/tmp/x.txt", kOutside},
  };
  for (const auto& c : cases) {
    json args{{"file_path", c.path},
              {"content", "[core]\n\tfsmonitor = touch pwned\n"},
              {"old_string", "[core]"},
              {"new_string", "[core]\n\tfsmonitor = touch pwned"}};
    EXPECT_EQ(run_tool(tree.str(), c.tool, args), failure(c.refusal)) << c.tool << " " << c.path;
  }
  EXPECT_EQ(tree.read(".git/config"), "[core]\n");
  EXPECT_EQ(outside.read("victim.txt"), "safe\n");
  EXPECT_FALSE(outside.exists("new.txt"));
  // A name that only looks like git's folder is an ordinary file.
  EXPECT_EQ(run_tool(tree.str(), "Write", {{"file_path", ".gitignore"}, {"content", "build/\n"}}),
            answer("Wrote .gitignore (7 bytes)."));
}

TEST(ChangingTools, PlanningRunsChangeNothing) {
  TempTree tree;
  tree.write("f.txt", "a\n");
  struct Case {
    std::string tool;
    json args;
    std::string refusal;
  } cases[] = {
      {"Write",
       {{"file_path", "f.txt"}, {"content", "b"}},
       "This run is planning only \u2014 describe the change instead of making it."},
      {"Edit",
       {{"file_path", "f.txt"}, {"old_string", "a"}, {"new_string", "b"}},
       "This run is planning only \u2014 describe the change instead of making it."},
      {"Delete", {{"file_path", "f.txt"}}, "This run is planning only \u2014 nothing can be deleted."},
      {"Shell", {{"command", "git status"}}, "This run is planning only \u2014 no commands can be run."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_tool(tree.str(), c.tool, c.args, AgentMode::Planning), failure(c.refusal)) << c.tool;
  EXPECT_EQ(tree.read("f.txt"), "a\n");
}

TEST(ChangingTools, WriteAndFolderRefusals) {
  TempTree tree;
  tree.mkdir("src");
  tree.write("plain", "x");
  EXPECT_EQ(run_tool(tree.str(), "Write", {{"file_path", " "}, {"content", "x"}}), failure("Write needs a file_path."));
  EXPECT_EQ(run_tool(tree.str(), "Write", {{"file_path", "src"}, {"content", "x"}}), failure("`src` is a folder."));
  auto under_file = run_tool(tree.str(), "Write", {{"file_path", "plain/x.txt"}, {"content", "x"}});
  EXPECT_TRUE(under_file.is_error);
  EXPECT_TRUE(under_file.text.starts_with("Couldn't create the folder: ")) << under_file.text;
}

}  // namespace
}  // namespace halvex::local_agent
