// The project path rule the git commands check every name with.
#include <unistd.h>

#include "git/path_rule.h"
#include "git_test_support.h"

namespace halvex::git {
namespace {

using test::TempDir;

// Exercises resolve_inside_project on a real folder tree. Each test starts with a new project
// folder and a separate outside folder, filled with files and symbolic links before its body runs.
// The bodies pass names relative to the project and compare either the full resolved path or the
// exact error sentence. Both folders are removed when the test object is destroyed.
class PathRule : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(project / "sub/f.txt", "inside\n");
    test::write_file(project / "a\\b", "backslash is a plain character\n");
    test::write_file(outside / "secret", "outside\n");
    link("sub", "in");
    link(outside.path(), "out");
    link(outside / "new.txt", "dangling-out");
    // The target is missing but would lie inside the project, so this link is accepted, and the
    // answer is the path of the link itself.
    link("sub/missing.txt", "dangling-in");
    link("../../elsewhere/x", "dangling-up");
    // hop1 names only hop2, which looks harmless; the refusal depends on following the chain to
    // its last target.
    link("hop2", "hop1");
    link(outside / "missing", "hop2");
    link(outside / "nodir", "dir-out");
    link("loop", "loop");
  }
  void link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (project / name).c_str()), 0) << name;
  }
  TempDir project{"project"};
  TempDir outside{"outside"};
};

TEST_F(PathRule, AcceptsPathsInsideTheProject) {
  const std::string& root = project.path();
  struct Case {
    std::string rel, expected;
  } cases[] = {
      {"", root},
      {"sub/f.txt", root + "/sub/f.txt"},
      {"./sub//f.txt", root + "/sub/f.txt"},
      {"in/f.txt", root + "/sub/f.txt"},
      {"a\\b", root + "/a\\b"},
      {"new/deep/file.txt", root + "/new/deep/file.txt"},
      {"dangling-in", root + "/dangling-in"},
      {"-rf", root + "/-rf"},
      {":(top)lib/x", root + "/:(top)lib/x"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_inside_project(root, c.rel);
    ASSERT_TRUE(resolved.has_value()) << c.rel << ": " << resolved.error();
    EXPECT_EQ(*resolved, c.expected) << c.rel;
  }
  // The project folder may itself be reached through a link.
  TempDir holder("holder");
  ASSERT_EQ(::symlink(root.c_str(), (holder / "p").c_str()), 0);
  // The expected path starts with root, not with holder/p, so the project folder has its own links
  // resolved too.
  EXPECT_EQ(resolve_inside_project(holder / "p", "sub/f.txt").value_or("?"), root + "/sub/f.txt");
}

TEST_F(PathRule, RefusesPathsThatLeadOut) {
  const std::string& root = project.path();
  // "a/../b" would end up inside, yet it is refused because it contains "..". The explicit length
  // 14 is 9 + 1 + 4 and keeps the NUL and the text behind it.
  for (const std::string& rel : {std::string("../x"), std::string("a/../b"), std::string("/etc/passwd"),
                                 std::string("out"), std::string("out/secret"), std::string("dangling-out"),
                                 std::string("dangling-up"), std::string("hop1"), std::string("dir-out/new.txt"),
                                 std::string("sub/f.txt\0../x", 14)}) {
    auto resolved = resolve_inside_project(root, rel);
    ASSERT_FALSE(resolved.has_value()) << rel << " -> " << *resolved;
    EXPECT_EQ(resolved.error(), "That path is outside the project.") << rel;
  }
  auto loop = resolve_inside_project(root, "loop");
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error(), "Couldn't resolve that path: Too many levels of symbolic links (os error 40)");
}

TEST_F(PathRule, RefusesAProjectFolderThatIsGone) {
  for (const std::string& root : {std::string(), project / "missing", std::string("relative/root"),
                                  project.path() + std::string("\0/x", 3)}) {
    auto resolved = resolve_inside_project(root, "f.txt");
    ASSERT_FALSE(resolved.has_value()) << root;
    EXPECT_EQ(resolved.error(), "That project folder no longer exists.") << root;
  }
}

}  // namespace
}  // namespace halvex::git
