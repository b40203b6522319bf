/*
 * Builds small folder trees, runs the List and Search tools on them and compares the text they
 * return. List is checked for naming, order, folder marks and its entry limit; Search for case
 * handling, skipped places, trimming and its match limit. Entries in an answer are separated by
 * line breaks with none after the last, which is why the counts below add one. Both tools resolve
 * the given path first and refuse one that leads out of the project.
 */
#include <sys/stat.h>

#include "tool_test_support.h"

namespace halvex::local_agent {
namespace {

using namespace testing;

TEST(ListTool, ShowsProjectRelativeEntriesSortedWithFoldersMarked) {
  TempTree tree;
  tree.write("b.txt", "");
  tree.write("A.md", "");
  tree.write("sub/file.txt", "");
  tree.write("sub/deeper/x", "");
  tree.write(".git/HEAD", "ref: refs/heads/main\n");
  // A backslash is an ordinary character in a file name here and must not be turned into a folder
  // separator.
  tree.write("back\\slash", "");
  tree.mkdir("empty");
  tree.link("docs", "sub");  // a link to a folder is shown as a folder

  // An empty path means the project root. The order is by bytes, so "b.txt" precedes "back\slash"
  // because '.' sorts before 'a'; .git is left out, and files inside sub are not listed from here.
  EXPECT_EQ(run_tool(tree.str(), "List", {{"path", ""}}), answer("A.md\nb.txt\nback\\slash\ndocs/\nempty/\nsub/"));
  EXPECT_EQ(run_tool(tree.str(), "List", {{"path", "."}}), run_tool(tree.str(), "List", {{"path", ""}}));
  EXPECT_EQ(run_tool(tree.str(), "List", {{"path", "sub"}}), answer("sub/deeper/\nsub/file.txt"));
  // Through a link the entries are named where they really are.
  EXPECT_EQ(run_tool(tree.str(), "List", {{"path", "docs"}}), answer("sub/deeper/\nsub/file.txt"));
  EXPECT_EQ(run_tool(tree.str(), "List", {{"path", "empty"}}), answer("(empty folder)"));
}

TEST(ListTool, FailuresNameThePathAsGiven) {
  TempTree tree, outside;
  tree.write("file.txt", "x");
  // The link itself lies inside the project; it is refused for where it leads.
  tree.link("out", outside.str());
  struct Case {
    std::string path;
    ToolOutcome expected;
  } cases[] = {
      {"missing", failure("Couldn't open `missing`: No such file or directory (os error 2)")},
      {"file.txt", failure("Couldn't open `file.txt`: Not a directory (os error 20)")},
      {"out", failure("That path is outside the project.")},
      {"..", failure("That path is outside the project.")},
  };
  // The system's error text is passed on with its number, so a missing folder (2) and a file used
  // as a folder (20) stay distinguishable.
  for (const auto& c : cases) EXPECT_EQ(run_tool(tree.str(), "List", {{"path", c.path}}), c.expected) << c.path;
}

TEST(ListTool, LooksAtNoMoreThanFourHundredEntries) {
  TempTree tree;
  // The names exceed the limit by 50. Which 400 are returned is left open; only their number is
  // checked.
  for (int i = 0; i < 450; ++i) tree.write("f" + std::to_string(i), "");
  auto listed = run_tool(tree.str(), "List", {{"path", "."}});
  EXPECT_EQ(std::count(listed.text.begin(), listed.text.end(), '\n') + 1, 400);
}

TEST(SearchTool, FindsNamesAndLinesInAnyCaseAndSkipsBulkyAndHiddenFolders) {
  TempTree tree;
  // This file matches twice, by name and by its second line, and the carriage return must not show
  // up in the result.
  tree.write("todo.md", "# Plan\n- todo: ship it\r\n");
  // The spaces around the comment are dropped in the answer, though the line number still refers
  // to the file.
  tree.write("src/main.rs", "fn main() {\n    // TODO tidy up   \n}\n");
  tree.write("node_modules/a.js", "// TODO in a dependency\n");
  tree.write(".github/b.yml", "# TODO in a hidden folder\n");
  tree.write("Build/c.txt", "TODO in build output\n");
  tree.write("bin.dat", std::string("TODO\0binary", 11));
  tree.link("link.txt", "todo.md");  // links are not followed

  auto found = run_tool(tree.str(), "Search", {{"pattern", "TODO"}});
  ASSERT_FALSE(found.is_error);
  std::vector<std::string> lines;
  // Splits the answer at line breaks. For the last line find returns npos, min turns that into the
  // text's size, and the next start lies past the end and stops the loop.
  for (size_t at = 0; at <= found.text.size();) {
    size_t end = std::min(found.text.find('\n', at), found.text.size());
    lines.push_back(found.text.substr(at, end - at));
    at = end + 1;
  }
  // Sorting keeps the check independent of the order in which the search visits files.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"src/main.rs:2: // TODO tidy up", "todo.md (name)",
                                             "todo.md:2: - todo: ship it"}));

  // The path may be a single file; its name does not contain the pattern, so just the line is
  // reported.
  EXPECT_EQ(run_tool(tree.str(), "Search", {{"pattern", "PLAN"}, {"path", "todo.md"}}), answer("todo.md:1: # Plan"));
  EXPECT_EQ(run_tool(tree.str(), "Search", {{"pattern", "\xc3\x89T\xc3\x89"}, {"path", "src"}}),
            answer("No matches for `\xc3\x89T\xc3\x89`."));
}

TEST(SearchTool, UsesUnicodeCaseAndCutsLongLines) {
  TempTree tree;
  tree.write("notes.txt", "\xc3\x89T\xc3\x89 " + std::string(300, 'z') + "\n");
  // The lower-case pattern finds upper-case accented letters. The line is cut at 160 characters,
  // not bytes: three letters, a space and 156 times z.
  EXPECT_EQ(run_tool(tree.str(), "Search", {{"pattern", "\xc3\xa9t\xc3\xa9"}}),
            answer("notes.txt:1: \xc3\x89T\xc3\x89 " + std::string(156, 'z') + "\n\u2026 trimmed"));
}

TEST(SearchTool, StopsAtSixtyMatches) {
  TempTree tree;
  std::string many;
  for (int i = 0; i < 100; ++i) many += "match " + std::to_string(i) + "\n";
  tree.write("a.txt", many);
  auto found = run_tool(tree.str(), "Search", {{"pattern", "match"}});
  EXPECT_EQ(std::count(found.text.begin(), found.text.end(), '\n') + 1, 60);
  // Matches are numbered from 0 and lines from 1, so the sixtieth match is "match 59": the first
  // 60 are kept in file order.
  EXPECT_TRUE(found.text.ends_with("a.txt:60: match 59")) << found.text.substr(found.text.size() - 40);
}

TEST(SearchTool, RefusesBlankPatternsAndMissingPlaces) {
  TempTree tree;
  // White space alone counts as no pattern; otherwise it would match almost any indented line.
  EXPECT_EQ(run_tool(tree.str(), "Search", {{"pattern", "   "}}), failure("Search needs a pattern."));
  EXPECT_EQ(run_tool(tree.str(), "Search", {{"pattern", "x"}, {"path", "missing"}}),
            failure("`missing` does not exist."));
  EXPECT_EQ(run_tool(tree.str(), "Search", {{"pattern", "x"}, {"path", "../"}}),
            failure("That path is outside the project."));
}

}  // namespace
}  // namespace halvex::local_agent
