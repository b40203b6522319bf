// Listing, reading and saving project files: caps, flags, decoding, order and the save's safety.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "project/file_access.h"
#include "project/names.h"
#include "project/temp_siblings.h"
#include "temp_tree.h"

namespace halvex::project {
namespace {

using testing::TempTree;

const std::string kReplacement = "\xEF\xBF\xBD";

std::vector<std::string> names_of(const DirListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.name);
  return out;
}

std::vector<std::string> temp_files_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().ends_with(".halvex-tmp")) out.push_back(e.path().filename().string());
  return out;
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// ---- listing ----

TEST(ListDir, SortsFoldersFirstThenByLowerCaseName) {
  TempTree t;
  for (const char* name : {"b", "A", "a"}) t.write(name, "x");
  t.mkdir("Z");
  auto listing = project_list_dir(t.str(), "");
  ASSERT_TRUE(listing) << listing.error();
  auto names = names_of(*listing);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "Z");
  EXPECT_EQ((std::set<std::string>{names[1], names[2]}), (std::set<std::string>{"A", "a"}));
  EXPECT_EQ(names[3], "b");
  EXPECT_FALSE(listing->truncated);
}

TEST(ListDir, ComparesTheFullUnicodeLowerCase) {
  TempTree t;
  // Lower-cased, "äa" sorts before "äb"; by raw bytes "Äb" (C3 84) would come first.
  t.write(
      "\xC3\x84"
      "b",
      "x");
  t.write(
      "\xC3\xA4"
      "a",
      "x");
  t.write("B", "x");
  auto names = names_of(*project_list_dir(t.str(), ""));
  EXPECT_EQ(names, (std::vector<std::string>{"B",
                                             "\xC3\xA4"
                                             "a",
                                             "\xC3\x84"
                                             "b"}));
}

TEST(ListDir, DescribesEachEntry) {
  TempTree t;
  t.write("sub/f.txt", "12345");
  t.link("sub/to_dir", ".");
  t.write("caf\xE9.txt", "");
  auto listing = project_list_dir(t.str(), "sub");
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->entries.size(), 2u);
  const auto& file = listing->entries[0];
  EXPECT_EQ(file.name, "f.txt");
  EXPECT_EQ(file.rel, "sub/f.txt");
  EXPECT_FALSE(file.dir);
  EXPECT_EQ(file.size, 5u);
  const auto& link = listing->entries[1];
  EXPECT_EQ(link.name, "to_dir");
  EXPECT_FALSE(link.dir);    // a link is never a folder here
  EXPECT_EQ(link.size, 1u);  // the link's own size: its text "."

  auto root = project_list_dir(t.str(), "");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->entries.size(), 2u);
  EXPECT_TRUE(root->entries[0].dir);
  EXPECT_EQ(root->entries[0].size, 0u);
  EXPECT_EQ(root->entries[1].name, "caf" + kReplacement + ".txt");
  EXPECT_EQ(root->entries[1].rel, "caf" + kReplacement + ".txt");
}

TEST(ListDir, FollowsALinkInsideAndNamesItsDestination) {
  TempTree t;
  t.write("sub/f.txt", "x");
  t.link("in", "sub");
  auto listing = project_list_dir(t.str(), "in");
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->entries.size(), 1u);
  EXPECT_EQ(listing->entries[0].rel, "sub/f.txt");
}

TEST(ListDir, StopsAtTwoThousandEntriesAndSkipsGit) {
  struct Case {
    int files;
    bool truncated;
  };
  for (auto c : {Case{2500, true}, Case{2000, false}, Case{1999, false}}) {
    SCOPED_TRACE(c.files);
    TempTree t;
    t.mkdir(".git");
    for (int i = 0; i < c.files; ++i) t.write("f" + std::to_string(i), "");
    auto listing = project_list_dir(t.str(), ".");
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(listing->entries.size(), std::min<size_t>(c.files, 2000));
    EXPECT_EQ(listing->truncated, c.truncated);
    for (const auto& e : listing->entries) EXPECT_NE(e.name, ".git");
  }
}

TEST(ListDir, ReportsFoldersThatCannotBeOpened) {
  TempTree t;
  t.write("file.txt", "x");
  EXPECT_EQ(project_list_dir(t.str(), "file.txt").error(), "Couldn't open that folder: Not a directory (os error 20)");
  EXPECT_EQ(project_list_dir(t.str(), "missing").error(),
            "Couldn't open that folder: No such file or directory (os error 2)");
  EXPECT_EQ(project_list_dir(t.str(), "../x").error(), kOutsideProject);
  EXPECT_EQ(project_list_dir((t / "gone").string(), "").error(), kProjectFolderGone);
}

// ---- reading ----

TEST(ReadFile, MissingFileIsAnEmptyAnswer) {
  TempTree t;
  auto read = project_read_file(t.str(), "missing.txt");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text, "");
  EXPECT_EQ(read->size, 0u);
  EXPECT_FALSE(read->truncated || read->binary || read->lossy || read->exists);
}

TEST(ReadFile, FoldersAreNotFiles) {
  TempTree t;
  t.mkdir("d");
  EXPECT_EQ(project_read_file(t.str(), "d").error(), "That's a folder, not a file.");
  EXPECT_EQ(project_read_file(t.str(), "").error(), "That's a folder, not a file.");
  EXPECT_EQ(project_read_file(t.str(), ".").error(), "That's a folder, not a file.");
}

TEST(ReadFile, ReadsTextExactly) {
  TempTree t;
  t.write("a.txt", "line 1\r\nline 2 \xE2\x82\xAC\n");
  auto read = project_read_file(t.str(), "a.txt");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text, "line 1\r\nline 2 \xE2\x82\xAC\n");
  EXPECT_EQ(read->size, 19u);
  EXPECT_TRUE(read->exists);
  EXPECT_FALSE(read->truncated || read->binary || read->lossy);
}

TEST(ReadFile, CutsAtTheCapWithoutCallingACutCharacterADefect) {
  TempTree t;
  std::string bytes(524287, 'a');
  bytes += "\xE2\x82\xAC";  // straddles the cap
  bytes += std::string(600000 - bytes.size(), 'a');
  t.write("big.txt", bytes);
  auto read = project_read_file(t.str(), "big.txt");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size, 600000u);
  EXPECT_TRUE(read->truncated);
  EXPECT_FALSE(read->binary);
  EXPECT_FALSE(read->lossy);
  EXPECT_EQ(read->text, std::string(524287, 'a') + kReplacement);
}

TEST(ReadFile, LossyFlagFollowsTheFirstDefect) {
  struct Case {
    const char* name;
    std::string bytes;
    bool lossy;
  };
  std::string early_defect = "\xFF" + std::string(524286, 'a') + "\xE2\x82\xAC" + std::string(1000, 'a');
  std::string invalid_last = std::string(524287, 'a') + "\xFF" + std::string(1000, 'a');
  std::string exact_cap = std::string(524287, 'a') + "\xE2";  // incomplete, but nothing was cut off
  const Case cases[] = {
      {"latin1", "caf\xE9", true},
      {"defect before a cut character", early_defect, true},
      {"invalid byte at the cap", invalid_last, true},
      {"incomplete tail of a whole file", exact_cap, true},
      {"valid", "caf\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.write("f", c.bytes);
    auto read = project_read_file(t.str(), "f");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->lossy, c.lossy);
  }
  TempTree t;
  t.write("latin1", "caf\xE9");
  EXPECT_EQ(project_read_file(t.str(), "latin1")->text, "caf" + kReplacement);
}

TEST(ReadFile, BinaryWhenANulIsAmongTheFirst8000Bytes) {
  struct Case {
    size_t nul_at;
    bool binary;
  };
  for (auto c : {Case{0, true}, Case{7999, true}, Case{8000, false}}) {
    SCOPED_TRACE(c.nul_at);
    TempTree t;
    std::string bytes(9000, 'x');
    bytes[c.nul_at] = '\0';
    t.write("f.bin", bytes);
    auto read = project_read_file(t.str(), "f.bin");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->binary, c.binary);
    EXPECT_EQ(read->text, c.binary ? "" : bytes);
    EXPECT_EQ(read->size, 9000u);
    EXPECT_FALSE(read->lossy);
  }
}

TEST(ReadFile, NeverOpensAFifo) {
  TempTree t;
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);
  // Opening a FIFO for reading would block until a writer appears; it is refused instead.
  EXPECT_EQ(project_read_file(t.str(), "pipe").error(), "Couldn't open that file: not a regular file");
}

TEST(ReadFile, ReadsThroughALinkThatStaysInside) {
  TempTree t;
  t.write("sub/f.txt", "hello");
  t.link("lf", "sub/f.txt");
  EXPECT_EQ(project_read_file(t.str(), "lf")->text, "hello");
}

// ---- saving ----

TEST(WriteFile, SizeCapIsExact) {
  TempTree t;
  std::string exact(1048576, 'a');
  ASSERT_TRUE(project_write_file(t.str(), "exact.txt", exact));
  EXPECT_EQ(t.read("exact.txt"), exact);
  EXPECT_EQ(project_write_file(t.str(), "over.txt", exact + "a").error(), "That file is too large to save from here.");
  EXPECT_FALSE(t.exists("over.txt"));
  // The size test comes before every other one.
  EXPECT_EQ(project_write_file(t.str(), "   ", exact + "a").error(), "That file is too large to save from here.");
}

TEST(WriteFile, RefusesBlankNamesAndFolders) {
  TempTree t;
  t.mkdir("d");
  EXPECT_EQ(project_write_file(t.str(), "  \t", "x").error(), "No file name given.");
  EXPECT_EQ(project_write_file(t.str(), "", "x").error(), "No file name given.");
  EXPECT_EQ(project_write_file(t.str(), ".", "x").error(), "That's a folder, not a file.");
  EXPECT_EQ(project_write_file(t.str(), "d", "x").error(), "That's a folder, not a file.");
  EXPECT_EQ(project_write_file(t.str(), "../x", "x").error(), kOutsideProject);
}

TEST(WriteFile, CreatesMissingFoldersAndWritesBytesAsGiven) {
  TempTree t;
  ASSERT_TRUE(project_write_file(t.str(), "new/deep/file.txt", "a\r\nb\n"));
  EXPECT_EQ(t.read("new/deep/file.txt"), "a\r\nb\n");
  ASSERT_TRUE(project_write_file(t.str(), "  notes.md", "n"));
  EXPECT_EQ(t.read("  notes.md"), "n");
  ASSERT_TRUE(project_write_file(t.str(), "a\\b", "back"));
  EXPECT_EQ(t.read("a\\b"), "back");
  EXPECT_FALSE(t.exists("a"));
}

TEST(WriteFile, ReplacesAndLeavesNoTemporaryFile) {
  TempTree t;
  t.write("Makefile", "old");
  ASSERT_TRUE(project_write_file(t.str(), "Makefile", "new"));
  EXPECT_EQ(t.read("Makefile"), "new");
  EXPECT_TRUE(temp_files_in(t.path()).empty());
}

TEST(WriteFile, FailedSaveRemovesItsTemporaryFile) {
  TempTree t;
  auto checked = resolve_in_project(t.str(), "Makefile");
  ASSERT_TRUE(checked);
  // The name becomes a non-empty folder after the check, so the final rename fails.
  t.write("Makefile/inner", "x");
  auto saved = write_resolved_file(*checked, "new");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Couldn't save: ")) << saved.error();
  EXPECT_TRUE(temp_files_in(t.path()).empty());
}

// A save killed between creating its sibling and the rename leaves the sibling behind; the next
// save into the folder removes it, and nothing else.
TEST(WriteFile, RemovesStaleTemporarySiblingsOfOurOwnOnly) {
  TempTree t;
  auto age = [&](const std::string& rel, int seconds) {
    const struct timespec when[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (t.path() / rel).c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << rel;
  };
  const std::string stale = temp_sibling_name("notes.md", 1000);
  const std::string stale_other = temp_sibling_name("Makefile", 2000);
  t.write(stale, "half");
  t.write(stale_other, "half");
  t.write("sub/" + temp_sibling_name("deeper.txt", 3000), "another folder");
  t.write("notes.md.halvex-tmp", "not our naming");
  t.write("notes.md.12x.halvex-tmp", "not our naming");
  t.write(temp_sibling_name("fresh.txt", 4000), "a save that just began");
  t.write(temp_sibling_name("busy.txt", 5000), "a save that is still writing");
  t.mkdir(temp_sibling_name("folder", 6000));
  t.link(temp_sibling_name("link", 7000), "notes.md");
  for (const auto& rel :
       {stale, stale_other, "sub/" + temp_sibling_name("deeper.txt", 3000), std::string("notes.md.halvex-tmp"),
        std::string("notes.md.12x.halvex-tmp"), temp_sibling_name("busy.txt", 5000), temp_sibling_name("folder", 6000),
        temp_sibling_name("link", 7000)})
    age(rel, 3600);
  const int busy = ::open((t.path() / temp_sibling_name("busy.txt", 5000)).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  ASSERT_TRUE(project_write_file(t.str(), "notes.md", "saved"));
  ::close(busy);

  std::vector<std::string> left = temp_files_in(t.path());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {
      temp_sibling_name("busy.txt", 5000), temp_sibling_name("folder", 6000), temp_sibling_name("fresh.txt", 4000),
      temp_sibling_name("link", 7000),     "notes.md.12x.halvex-tmp",         "notes.md.halvex-tmp"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(t.exists("sub/" + temp_sibling_name("deeper.txt", 3000)));  // only the folder written to
  EXPECT_EQ(t.read("notes.md"), "saved");
}

TEST(Names, RecognisesOnlyOurTemporarySiblingNames) {
  for (const char* name : {"notes.md.42.halvex-tmp", "Makefile..42.halvex-tmp", ".env..1.halvex-tmp"})
    EXPECT_TRUE(is_temp_sibling_name(name)) << name;
  for (const char* name : {"notes.md.halvex-tmp", ".42.halvex-tmp", "a.4x2.halvex-tmp", "a.42.halvex-tmpx",
                           "a.42.halvex-tmp.bak", "a.123456789012345678901.halvex-tmp"})
    EXPECT_FALSE(is_temp_sibling_name(name)) << name;
}

TEST(WriteFile, KeepsThePermissionBitsOfTheFileItReplaces) {
  TempTree t;
  for (mode_t mode : {mode_t(0600), mode_t(0755), mode_t(0640)}) {
    SCOPED_TRACE(mode);
    t.write("f", "old");
    ASSERT_EQ(::chmod((t / "f").c_str(), mode), 0);
    ASSERT_TRUE(project_write_file(t.str(), "f", "new"));
    EXPECT_EQ(mode_of(t / "f"), mode);
    EXPECT_EQ(t.read("f"), "new");
  }
  mode_t old_mask = ::umask(022);
  ASSERT_TRUE(project_write_file(t.str(), "fresh", "x"));
  ::umask(old_mask);
  EXPECT_EQ(mode_of(t / "fresh"), 0644u);
}

TEST(WriteFile, NeverFollowsAFinalLink) {
  TempTree t;
  t.mkdir("P/sub");
  t.mkdir("X");
  const std::string root = (t / "P").string();
  // Dangling and pointing outside: refused, nothing created where it points.
  t.link("P/d", (t / "X/new.txt").string());
  EXPECT_EQ(project_write_file(root, "d", "x").error(), kOutsideProject);
  EXPECT_FALSE(t.exists("X/new.txt"));
  EXPECT_TRUE(t.is_link("P/d"));
  // Dangling inside: the link itself is replaced by the new regular file.
  t.link("P/di", "sub/missing.txt");
  ASSERT_TRUE(project_write_file(root, "di", "x"));
  EXPECT_FALSE(t.is_link("P/di"));
  EXPECT_EQ(t.read("P/di"), "x");
  EXPECT_FALSE(t.exists("P/sub/missing.txt"));
  // A link to an existing file inside: the file it names is saved, the link stays.
  t.write("P/sub/real.txt", "old");
  t.link("P/lf", "sub/real.txt");
  ASSERT_TRUE(project_write_file(root, "lf", "new"));
  EXPECT_TRUE(t.is_link("P/lf"));
  EXPECT_EQ(t.read("P/sub/real.txt"), "new");
}

TEST(WriteFile, RoundTripsThroughRead) {
  TempTree t;
  std::string text = "héllo\n\tworld € 😀\n";
  ASSERT_TRUE(project_write_file(t.str(), "docs/r.md", text));
  auto read = project_read_file(t.str(), "docs/r.md");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, text);
  EXPECT_EQ(read->size, text.size());
}

// ---- names and records ----

TEST(Names, TemporarySiblingKeepsTheWholeName) {
  struct Case {
    const char* name;
    const char* temp;
  };
  const Case cases[] = {{"notes.md", "notes.md.42.halvex-tmp"},
                        {"archive.tar.gz", "archive.tar.gz.42.halvex-tmp"},
                        {"Makefile", "Makefile..42.halvex-tmp"},
                        {".env", ".env..42.halvex-tmp"},
                        {"notes.", "notes..42.halvex-tmp"}};
  for (const auto& c : cases) EXPECT_EQ(temp_sibling_name(c.name, 42), c.temp) << c.name;
}

TEST(Names, ExtensionAndLowerCase) {
  EXPECT_EQ(file_extension("a.tar.GZ"), "GZ");
  EXPECT_EQ(file_extension(".gitignore"), std::nullopt);
  EXPECT_EQ(file_extension("Makefile"), std::nullopt);
  EXPECT_EQ(file_extension("notes."), "");
  EXPECT_EQ(lower_case("JPG"), "jpg");
  EXPECT_EQ(lower_case("\xC3\x84\xC3\x96"), "\xC3\xA4\xC3\xB6");  // ÄÖ
  // Full mapping in the root locale: İ becomes i + combining dot above, never a Turkish plain i.
  EXPECT_EQ(lower_case("\xC4\xB0"), "i\xCC\x87");
}

TEST(Records, KeepTheirKeyOrder) {
  DirListing listing{{{"a", "d/a", false, 3}}, true};
  EXPECT_EQ(to_json(listing).dump(), R"({"entries":[{"name":"a","rel":"d/a","dir":false,"size":3}],"truncated":true})");
  ProjectFileRead read{"t", 1, false, false, true, true};
  EXPECT_EQ(to_json(read).dump(),
            R"({"text":"t","size":1,"truncated":false,"binary":false,"lossy":true,"exists":true})");
}

}  // namespace
}  // namespace halvex::project
