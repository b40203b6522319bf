// The project scan on generated trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project/brain_scan.h"
#include "project/path_rule.h"
#include "temp_tree.h"

namespace halvex::project {
namespace {

using testing::TempTree;
using Pairs = std::vector<std::pair<std::string, uint64_t>>;

// src is the only folder counted: node_modules is missing from the folder count as well as from
// the file tallies.
TEST(BrainScan, SkipsDependencyFoldersAndTalliesTheRest) {
  TempTree t;
  t.write("src/main.rs", "");
  t.write("src/lib.rs", "");
  t.write("README.md", "");
  for (int i = 0; i < 2000; ++i) t.write("node_modules/pkg/f" + std::to_string(i) + ".js", "");
  auto scan = project_brain_scan(t.str());
  ASSERT_TRUE(scan) << scan.error();
  EXPECT_EQ(scan->files, 3u);
  EXPECT_EQ(scan->dirs, 1u);
  EXPECT_FALSE(scan->truncated);
  EXPECT_EQ(scan->by_ext, (Pairs{{"rs", 2}, {"md", 1}}));
  EXPECT_EQ(scan->top_dirs, (Pairs{{"src", 2}, {"(root)", 1}}));
  EXPECT_EQ(scan->key_files, (std::vector<std::string>{"README.md"}));
  EXPECT_EQ(
      to_json(*scan).dump(),
      R"j({"files":3,"dirs":1,"truncated":false,"byExt":[["rs",2],["md",1]],"topDirs":[["src",2],["(root)",1]],"keyFiles":["README.md"]})j");
}

TEST(BrainScan, ExtensionKeys) {
  TempTree t;
  // .gitignore has only a leading dot and falls under (none), while notes. has a dot with nothing
  // after it and gets the empty key. Extensions are lowercased beyond ASCII too: the bytes C3 84
  // C3 96 become C3 A4 C3 B6.
  for (const char* name :
       {".gitignore", "Photo.JPG", "notes.", "a.md", "b.rs", "\xC3\x84PFEL.\xC3\x84\xC3\x96", "a\\b.txt"})
    t.write(name, "");
  auto scan = project_brain_scan(t.str());
  ASSERT_TRUE(scan);
  // Equal counts are ordered by the key's bytes.
  EXPECT_EQ(scan->by_ext,
            (Pairs{{"", 1}, {"(none)", 1}, {"jpg", 1}, {"md", 1}, {"rs", 1}, {"txt", 1}, {"\xC3\xA4\xC3\xB6", 1}}));
  // A backslash is part of the name, not a folder separator.
  EXPECT_EQ(scan->top_dirs, (Pairs{{"(root)", 7}}));
}

TEST(BrainScan, FindsKeyFilesAndFirstLevelManifests) {
  TempTree t;
  t.write("package.json", "{}");
  t.write("Makefile", "");
  t.mkdir(".github/workflows");
  t.write(".mcp.json", "{}");
  t.write("web/package.json", "{}");
  t.write("web/go.mod", "");
  // This manifest lies two levels down and is not listed, while the ones directly under web are.
  t.write("apps/web/package.json", "{}");
  t.write("node_modules/package.json", "{}");
  t.link("README.md", "missing-readme.md");  // dangling: not a key file
  auto scan = project_brain_scan(t.str());
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->key_files, (std::vector<std::string>{".github/workflows", ".mcp.json", "Makefile", "package.json",
                                                       "web/go.mod", "web/package.json"}));
}

TEST(BrainScan, NeverFollowsOrCountsLinks) {
  TempTree t;
  // Only P is scanned. X lies beside it, so its files could be counted only through a link, and
  // following loop would lead back into P itself.
  t.write("P/a.txt", "");
  t.write("X/1.txt", "");
  t.write("X/2.txt", "");
  t.link("P/to_dir", (t / "X").string());
  t.link("P/to_file", (t / "X/1.txt").string());
  t.link("P/loop", ".");
  auto scan = project_brain_scan((t / "P").string());
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->files, 1u);
  EXPECT_EQ(scan->dirs, 0u);
}

TEST(BrainScan, CountsPipesWithoutOpeningThem) {
  TempTree t;
  // Opening a pipe for reading normally blocks until a writer comes, so a scan that opened it
  // would hang here.
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);
  auto scan = project_brain_scan(t.str());
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->files, 1u);
}

TEST(BrainScan, ReadsFoldersDownToDepthTwelve) {
  TempTree t;
  std::string rel;
  for (int depth = 0; depth < 20; ++depth) {
    t.write(rel + "f.txt", "");
    rel += "d" + std::to_string(depth + 1) + "/";
  }
  auto scan = project_brain_scan(t.str());
  ASSERT_TRUE(scan);
  // Files sit at depths 0 to 19. Those at depths 0 to 12 are counted, which makes 13; the folders
  // d1 to d12 make 12, and d13 is not even counted as a folder.
  EXPECT_EQ(scan->files, 13u);
  EXPECT_EQ(scan->dirs, 12u);
  EXPECT_EQ(scan->top_dirs, (Pairs{{"d1", 12}, {"(root)", 1}}));
}

TEST(BrainScan, KeepsTheSixteenMostCommonTopFolders) {
  TempTree t;
  for (int i = 0; i < 20; ++i)
    for (int k = 0; k <= i; ++k) t.write("d" + std::to_string(100 + i) + "/f" + std::to_string(k), "");
  auto scan = project_brain_scan(t.str());
  ASSERT_TRUE(scan);
  // Folder d100 holds one file and d119 twenty. The 16 largest end at d104 with five files; the
  // four smaller ones leave the list but stay in the folder count.
  ASSERT_EQ(scan->top_dirs.size(), 16u);
  EXPECT_EQ(scan->top_dirs.front(), (std::pair<std::string, uint64_t>{"d119", 20}));
  EXPECT_EQ(scan->top_dirs.back(), (std::pair<std::string, uint64_t>{"d104", 5}));
  EXPECT_EQ(scan->dirs, 20u);
}

TEST(BrainScan, StopsEarlyOnLargeTrees) {
  TempTree t;
  for (int d = 0; d < 50; ++d) {
    t.mkdir("d" + std::to_string(d));
    for (int i = 0; i < 1000; ++i) {
      std::string rel = "d" + std::to_string(d) + "/f" + std::to_string(i) + (i % 2 ? ".a" : ".b");
      int fd = ::open((t / rel).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  auto scan = project_brain_scan(t.str());
  ASSERT_TRUE(scan);
  // Of the 50,000 files, number 40,001 stops the scan: it is counted in files but reaches no
  // tally, so the extensions add up to 40,000.
  EXPECT_EQ(scan->files, 40001u);
  EXPECT_TRUE(scan->truncated);
  uint64_t tallied = 0;
  for (const auto& [key, count] : scan->by_ext) tallied += count;
  EXPECT_EQ(tallied, 40000u);
}

TEST(BrainScan, ProjectFolderThatIsAFileOrMissing) {
  TempTree t;
  t.write("file", "");
  // A project path that names a file gives an empty scan and no error, while a missing path is an
  // error.
  auto scan = project_brain_scan((t / "file").string());
  ASSERT_TRUE(scan);
  EXPECT_EQ(to_json(*scan).dump(), R"({"files":0,"dirs":0,"truncated":false,"byExt":[],"topDirs":[],"keyFiles":[]})");
  EXPECT_EQ(project_brain_scan((t / "missing").string()).error(), kProjectFolderGone);
}

}  // namespace
}  // namespace halvex::project
