// The path rule: what it answers for each kind of project-relative name, and that the I/O built
// on it cannot be redirected by a folder swapped for a link after the check.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "project/file_access.h"
#include "project/path_rule.h"
#include "project/safe_open.h"
#include "temp_tree.h"

namespace halvex::project {
namespace {

using testing::TempTree;

const std::string kOutside(kOutsideProject);

class PathRule : public ::testing::Test {
 protected:
  void SetUp() override {
    // T/P is the project; T/X lies outside it.
    t.write("P/sub/f.txt", "inside");
    t.write("P/a\\b", "backslash");
    t.write("X/secret", "secret");
    t.mkdir("P/ab");
    t.link("P/in", "sub");
    t.link("P/abs_in", (t / "P/sub").string());
    t.link("P/out", (t / "X").string());
    t.link("P/out_file", (t / "X/secret").string());
    t.link("P/dangle_out", (t / "X/new.txt").string());
    t.link("P/dangle_far", (t / "Y/none/deeper").string());
    t.link("P/dangle_in", "sub/missing.txt");
    t.link("P/dangle_hop", "dangle_out");
    t.link("P/dangle_dotdot", "../X/new.txt");
    t.link("P/loop", "loop");
    t.link("P/sub/up", "../../X");
    root = (t / "P").string();
  }
  TempTree t;
  std::string root;
};

struct RuleCase {
  const char* rel;
  std::optional<const char*> inside;  // expected answer below the project folder
  const char* error = nullptr;        // expected error otherwise
};

TEST_F(PathRule, AnswersEachKindOfName) {
  const std::string loop_error = "Couldn't resolve that path: Too many levels of symbolic links (os error 40)";
  const RuleCase cases[] = {
      {"", ""},
      {".", ""},
      {"./", ""},
      {"sub/f.txt", "sub/f.txt"},
      {"sub//./f.txt", "sub/f.txt"},
      {"sub/f.txt/", "sub/f.txt"},
      {"in/f.txt", "sub/f.txt"},      // a link that stays inside is followed
      {"abs_in/f.txt", "sub/f.txt"},  // even when it is absolute
      {"in", "sub"},
      {"in/new.txt", "in/new.txt"},  // missing: the joined path, its ancestor checked
      {"new/deep/file.txt", "new/deep/file.txt"},
      {"  notes.md", "  notes.md"},
      {"a\\b", "a\\b"},  // "\" is an ordinary character
      {"a\\..\\x", "a\\..\\x"},
      {"..x", "..x"},
      {"dangle_in", "dangle_in"},  // dangling, but its destination is inside
      {"../x", std::nullopt, kOutside.c_str()},
      {"a/../b", std::nullopt, kOutside.c_str()},
      {"sub/..", std::nullopt, kOutside.c_str()},
      {"/etc/passwd", std::nullopt, kOutside.c_str()},
      {"out", std::nullopt, kOutside.c_str()},
      {"out/secret", std::nullopt, kOutside.c_str()},
      {"out/missing.txt", std::nullopt, kOutside.c_str()},
      {"out_file", std::nullopt, kOutside.c_str()},
      {"sub/up/secret", std::nullopt, kOutside.c_str()},
      {"dangle_out", std::nullopt, kOutside.c_str()},  // a dangling final link is still checked
      {"dangle_out/x", std::nullopt, kOutside.c_str()},
      {"dangle_far", std::nullopt, kOutside.c_str()},
      {"dangle_hop", std::nullopt, kOutside.c_str()},  // through a second link
      {"dangle_dotdot", std::nullopt, kOutside.c_str()},
      {"loop", std::nullopt, loop_error.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("rel = \"") + c.rel + "\"");
    auto answer = resolve_project_path(root, c.rel);
    if (c.inside) {
      ASSERT_TRUE(answer) << answer.error();
      std::string expected = std::string(*c.inside).empty() ? root : root + "/" + *c.inside;
      EXPECT_EQ(*answer, expected);
    } else {
      ASSERT_FALSE(answer) << *answer;
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

TEST_F(PathRule, RefusesNulBytes) {
  std::string rel("sub/f.txt\0../../X/secret", 24);
  EXPECT_EQ(resolve_project_path(root, rel).error(), kOutside);
  std::string bad_root = root + std::string("\0/sub", 5);
  EXPECT_EQ(resolve_project_path(bad_root, "f.txt").error(), kProjectFolderGone);
}

TEST_F(PathRule, NeedsAnExistingProjectFolder) {
  EXPECT_EQ(resolve_project_path((t / "nope").string(), "x").error(), kProjectFolderGone);
  EXPECT_EQ(resolve_project_path("", "x").error(), kProjectFolderGone);
  // A relative folder would be read from wherever the application was started.
  for (const char* relative : {".", "..", "P", "./P", "../"})
    EXPECT_EQ(resolve_project_path(relative, "x").error(), kProjectFolderGone) << relative;
  // A project folder reached through a link answers under its real location.
  t.link("Plink", root);
  EXPECT_EQ(*resolve_project_path((t / "Plink").string(), "sub/f.txt"), root + "/sub/f.txt");
}

TEST_F(PathRule, ComparesFoldersComponentByComponent) {
  EXPECT_TRUE(is_inside("/p/a", "/p/a"));
  EXPECT_TRUE(is_inside("/p/a", "/p/a/b"));
  EXPECT_FALSE(is_inside("/p/a", "/p/ab"));
  EXPECT_FALSE(is_inside("/p/a", "/p"));
  EXPECT_TRUE(is_inside("/", "/anything"));
  // The sibling /…/P/ab is not inside /…/P/a even though its text begins the same way.
  t.mkdir("P/a");
  t.link("P/a/l", "../ab");
  EXPECT_EQ(resolve_project_path(root + "/a", "l").error(), kOutside);
}

TEST(RelativeSlashPath, StripsTheBaseAndKeepsBackslashes) {
  EXPECT_EQ(relative_slash_path("/p", "/p"), "");
  EXPECT_EQ(relative_slash_path("/p", "/p/a/b.txt"), "a/b.txt");
  EXPECT_EQ(relative_slash_path("/p", "/p/a\\b"), "a\\b");
  EXPECT_EQ(relative_slash_path("/p", "/pq/x"), "/pq/x");
  EXPECT_EQ(relative_slash_path("/", "/x/y"), "x/y");
  EXPECT_EQ(relative_slash_path("/p", "/p/caf\xE9"), "caf\xEF\xBF\xBD");
}

// The same checks must hold whether the kernel's openat2 or the portable walk does the opening.
class SwappedFolder : public PathRule, public ::testing::WithParamInterface<BeneathMode> {
 protected:
  void SetUp() override {
    PathRule::SetUp();
    set_beneath_mode(GetParam());
    t.write("X/f.txt", "outside");
  }
  void TearDown() override { set_beneath_mode(BeneathMode::Kernel); }
  // Replaces P/sub by a link to X, the way a checkout or a script could between check and use.
  void swap_sub_for_link() {
    std::filesystem::rename(t / "P/sub", t / "P/sub_moved");
    t.link("P/sub", (t / "X").string());
  }
};

TEST_P(SwappedFolder, ReadIsRefused) {
  auto checked = resolve_in_project(root, "sub/f.txt");
  ASSERT_TRUE(checked);
  ASSERT_TRUE(read_resolved_file(*checked));
  swap_sub_for_link();
  auto read = read_resolved_file(*checked);
  ASSERT_FALSE(read) << read->text;
  EXPECT_EQ(read.error(), kOutside);
}

TEST_P(SwappedFolder, FileSwappedForALinkIsNotFollowed) {
  auto checked = resolve_in_project(root, "sub/f.txt");
  ASSERT_TRUE(checked);
  std::filesystem::remove(t / "P/sub/f.txt");
  t.link("P/sub/f.txt", (t / "X/f.txt").string());
  EXPECT_EQ(read_resolved_file(*checked).error(), kOutside);
  EXPECT_EQ(write_resolved_file(*checked, "changed").error(), kOutside);
  EXPECT_EQ(t.read("X/f.txt"), "outside");
}

TEST_P(SwappedFolder, WriteOfAnExistingFileIsRefused) {
  auto checked = resolve_in_project(root, "sub/f.txt");
  ASSERT_TRUE(checked);
  swap_sub_for_link();
  EXPECT_EQ(write_resolved_file(*checked, "changed").error(), kOutside);
  EXPECT_EQ(t.read("X/f.txt"), "outside");
}

TEST_P(SwappedFolder, WriteOfANewFileIsRefused) {
  auto checked = resolve_in_project(root, "sub/deeper/new.txt");
  ASSERT_TRUE(checked);
  swap_sub_for_link();
  EXPECT_EQ(write_resolved_file(*checked, "planted").error(), kOutside);
  EXPECT_FALSE(t.exists("X/deeper"));
}

TEST_P(SwappedFolder, ListingIsRefused) {
  auto checked = resolve_in_project(root, "sub");
  ASSERT_TRUE(checked);
  swap_sub_for_link();
  EXPECT_EQ(list_resolved_dir(*checked).error(), kOutside);
}

TEST_P(SwappedFolder, ProjectFolderSwappedForALinkIsRefused) {
  auto checked = resolve_in_project(root, "sub/f.txt");
  ASSERT_TRUE(checked);
  std::filesystem::rename(t / "P", t / "P_moved");
  t.mkdir("X/sub");
  t.write("X/sub/f.txt", "outside");
  t.link("P", (t / "X").string());
  EXPECT_EQ(read_resolved_file(*checked).error(), kOutside);
}

TEST_P(SwappedFolder, PlainUseStillWorks) {
  auto listing = project_list_dir(root, "in");
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->entries.size(), 2u);  // f.txt and the link "up"
  EXPECT_EQ(project_read_file(root, "abs_in/f.txt")->text, "inside");
  ASSERT_TRUE(project_write_file(root, "in/deep/new.txt", "n"));
  EXPECT_EQ(t.read("P/sub/deep/new.txt"), "n");
}

INSTANTIATE_TEST_SUITE_P(BothOpeners, SwappedFolder, ::testing::Values(BeneathMode::Kernel, BeneathMode::Walk),
                         [](const auto& info) { return info.param == BeneathMode::Kernel ? "openat2" : "walk"; });

}  // namespace
}  // namespace halvex::project
