/*
 * Checks the scan that finds where the first JSON value in a text ends, then the guard that keeps
 * ~/.claude.json readable. The guard tests share one pattern: point HOME at a temporary folder,
 * write the user file and perhaps a backup, run the guard, then compare stderr and the files left
 * behind. Expected outcomes run from refreshing the backup of a valid file, through trimming stray
 * bytes, to restoring the backup or giving up. Later tests cover what a plain content check would
 * miss: inode and times, permissions, symbolic links and an unusable HOME.
 */
#include "cli/claude_json_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../support/test_support.h"
#include "cli/json_first_value.h"

using namespace halvex;
using namespace halvex::cli;
using namespace halvex::testing;
namespace fs = std::filesystem;

// The expected end is the offset just past the first value, counted in bytes from the start of the
// text, so leading white space is included: two spaces and the six bytes of `[1, 2]` give 8. No
// value means the text does not begin with one complete, valid JSON value; what follows a complete
// value may be anything that delimits it. Nesting is limited: 100 open brackets pass and 200 are
// refused.
TEST(FirstJsonValue, FindsTheEndTheWayAStreamReaderDoes) {
  struct Case {
    std::string bytes;
    std::optional<size_t> end;
  } cases[] = {
      {R"({"a":1}{"b":)", 7},
      {"  [1, 2] x", 8},
      {"12 abc", 2},
      {"12,", 2},
      {"12abc", std::nullopt},  // a bare number needs white space or a delimiter after it
      {"true}", 4},
      {"truex", std::nullopt},
      {"null", 4},
      {"-0.5e+3 ", 7},
      {"01", std::nullopt},
      {"1.", std::nullopt},
      {"-", std::nullopt},
      {R"("a\"b" tail)", 6},
      {R"("\u00e9\n" x)", 10},
      {R"("bad\q")", std::nullopt},
      {"\"raw\x01control\"", std::nullopt},
      {"\"\xff\"", std::nullopt},
      {"\"\xc3\xa9\" x", 4},
      {R"({"a":})", std::nullopt},
      {R"({"a" 1})", std::nullopt},
      {R"({"a":1,})", std::nullopt},
      {R"([1 2])", std::nullopt},
      {R"({"a":{"b":)", std::nullopt},
      {"", std::nullopt},
      {" \n\t", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"\f{}", std::nullopt},
      {std::string(200, '[') + std::string(200, ']'), std::nullopt},
      {std::string(100, '[') + std::string(100, ']') + "x", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(first_json_value_end(c.bytes), c.end) << c.bytes;
}

namespace {

// One row of files before and after a guard run. An absent optional means that the file does not
// exist, which differs from an empty string, an existing file of zero bytes.
struct GuardCase {
  const char* name;
  std::optional<std::string> user, backup;  // before
  std::optional<std::string> user_after, backup_after, broken_after;
  std::string line;  // the one stderr line, or ""
};

// Compared with the whole of stderr, newline included, so an extra or repeated message fails a
// test as surely as a missing one.
const std::string kRepaired = "[halvex] repaired corrupt ~/.claude.json (trimmed trailing bytes)\n";
const std::string kRestored = "[halvex] restored ~/.claude.json from last-known-good backup\n";
const std::string kGaveUp = "[halvex] ~/.claude.json is corrupt and could not be repaired automatically\n";

// Keeps a missing file apart from an empty one, so a row can demand that no backup or broken copy
// was made.
std::optional<std::string> read_if_exists(const fs::path& p) {
  if (!fs::exists(p)) return std::nullopt;
  return read_file(p);
}

}  // namespace

// Trimming is preferred to restoring: in the leading white space row a good backup exists, yet the
// first 13 bytes of the user file are kept and also replace that backup. The backup is used when
// the user file holds no complete first value, and it must itself be valid. Whenever the user file
// is corrupt, its original bytes end up in the broken copy, even if nothing could be repaired.
TEST(ClaudeJsonGuard, BacksUpTrimsOrRestores) {
  // Differs from the other rows' user text, so a restored file cannot be mistaken for a trimmed
  // one.
  const std::string good = "{\"ok\":true}";
  GuardCase cases[] = {
      {"valid file refreshes the backup", "{\"a\":1}\n", "{\"old\":1}", "{\"a\":1}\n", "{\"a\":1}\n", std::nullopt, ""},
      {"stray bytes after the first object", "{\"a\":1}{\"b\":", std::nullopt, "{\"a\":1}", "{\"a\":1}",
       "{\"a\":1}{\"b\":", kRepaired},
      {"leading white space is kept", "\n {\"a\":[1,2]} trailing", good, "\n {\"a\":[1,2]}", "\n {\"a\":[1,2]}",
       "\n {\"a\":[1,2]} trailing", kRepaired},
      {"truncated file, backup restores", "{\"a\":{\"b\":", good, good, good, "{\"a\":{\"b\":", kRestored},
      {"number glued to letters", "12abc", good, good, good, "12abc", kRestored},
      {"empty file", "", good, good, good, "", kRestored},
      {"white space only", "  \n", good, good, good, "  \n", kRestored},
      {"byte-order mark", "\xEF\xBB\xBF{}", good, good, good, "\xEF\xBB\xBF{}", kRestored},
      {"garbage without backup", "not json", std::nullopt, "not json", std::nullopt, "not json", kGaveUp},
      {"garbage with a corrupt backup", "not json", "{broken", "not json", "{broken", "not json", kGaveUp},
      {"missing file", std::nullopt, good, std::nullopt, good, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    // Must be set before the guard runs, or it would work on the real home of whoever runs the
    // tests. Being declared after the folder, it is also destroyed before it.
    ScopedEnv env("HOME", home.path().string());
    if (c.user) write_file(home / ".claude.json", *c.user);
    if (c.backup) write_file(home / ".claude.json.halvex-bak", *c.backup);
    std::string err = capture_stderr([] { guard_claude_json(); });
    EXPECT_EQ(err, c.line);
    EXPECT_EQ(read_if_exists(home / ".claude.json"), c.user_after);
    EXPECT_EQ(read_if_exists(home / ".claude.json.halvex-bak"), c.backup_after);
    EXPECT_EQ(read_if_exists(home / ".claude.json.halvex-broken"), c.broken_after);
    // The temporary names used while replacing the user file and the backup must be gone,
    // whichever way the run ended.
    EXPECT_FALSE(fs::exists(home / ".claude.json.halvex-tmp"));
    EXPECT_FALSE(fs::exists(home / ".claude.json.halvex-bak.halvex-tmp"));
  }
}

// Replacing the file by rename would change its inode, and writing it in place would change its
// modification time, so both are compared.
TEST(ClaudeJsonGuard, AValidFileIsNeverRewritten) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  write_file(home / ".claude.json", "{\"a\":1}");
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat((home / ".claude.json").c_str(), &before), 0);
  // The first run creates the backup and the second finds one already there; neither may touch the
  // user file.
  guard_claude_json();
  guard_claude_json();
  ASSERT_EQ(::stat((home / ".claude.json").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(read_file(home / ".claude.json.halvex-bak"), "{\"a\":1}");
}

// The 0640 row shows that the mode is copied from the user file and not fixed at 0600. The row
// with junk also produces a broken copy, whose mode is checked too.
TEST(ClaudeJsonGuard, CopiesAndRepairsKeepTheUserFilesPermissions) {
  struct Case {
    mode_t user_mode;
    std::string bytes;
  } cases[] = {{0600, "{\"a\":1} junk"}, {0640, "{\"a\":1}"}, {0600, "{\"a\":1}"}};
  // The umask belongs to the whole process, so the old value is kept and put back after the loop.
  mode_t old_umask = ::umask(0);  // an open umask must not widen the copies
  for (const auto& c : cases) {
    TempDir home;
    ScopedEnv env("HOME", home.path().string());
    write_file(home / ".claude.json", c.bytes);
    ::chmod((home / ".claude.json").c_str(), c.user_mode);
    capture_stderr([] { guard_claude_json(); });
    for (const char* name : {".claude.json", ".claude.json.halvex-bak", ".claude.json.halvex-broken"}) {
      struct stat st {};
      if (::stat((home / name).c_str(), &st) != 0) continue;  // no broken copy of a valid file
      EXPECT_EQ(st.st_mode & 0777, c.user_mode) << name << " of " << c.bytes;
    }
  }
  ::umask(old_umask);
}

// The two guard runs depend on each other: the first makes the backup from a 0600 file, the second
// restores from it. `{"a":` has no complete value to trim to, so the backup is the one way back.
TEST(ClaudeJsonGuard, RestoredFileIsOwnerOnlyWhenTheBackupComesFromAnOwnerOnlyFile) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  mode_t old_umask = ::umask(0);
  write_file(home / ".claude.json", "{\"a\":1}");
  ::chmod((home / ".claude.json").c_str(), 0600);
  guard_claude_json();
  write_file(home / ".claude.json", "{\"a\":");  // the CLI died while writing
  EXPECT_EQ(capture_stderr([] { guard_claude_json(); }), kRestored);
  ::umask(old_umask);
  struct stat st {};
  ASSERT_EQ(::stat((home / ".claude.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(home / ".claude.json"), "{\"a\":1}");
}

// `{"a":1}}` has one brace too many: the value ends at byte 7 and the eighth byte is cut.
TEST(ClaudeJsonGuard, ALinkedFileIsRepairedWhereItLives) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  write_file(home / "dotfiles" / "claude.json", "{\"a\":1}}");
  fs::create_symlink(home / "dotfiles" / "claude.json", home / ".claude.json");
  EXPECT_EQ(capture_stderr([] { guard_claude_json(); }), kRepaired);
  // Renaming a repaired file over the link would leave a regular file here and the damaged target
  // untouched, so both the link and its target are checked.
  EXPECT_TRUE(fs::is_symlink(home / ".claude.json"));
  EXPECT_EQ(read_file(home / "dotfiles" / "claude.json"), "{\"a\":1}");
}

// HOME is first unset, then blank; both must pass without a message.
TEST(ClaudeJsonGuard, UnusableHomeDoesNothing) {
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("  \t")}) {
    ScopedEnv env("HOME", value);
    EXPECT_EQ(capture_stderr([] { guard_claude_json(); }), "");
  }
}
