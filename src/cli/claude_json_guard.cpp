#include "cli/claude_json_guard.h"

#include <sys/stat.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "cli/json_first_value.h"
#include "framework/core/atomic_file.h"
#include "framework/core/log.h"
#include "framework/core/text.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;

bool all_ascii_space(std::string_view bytes) {
  for (char c : bytes)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  return true;
}

// The bytes up to the end of the first JSON value, when something other than white space follows
// it; empty when there is no such value.
std::string_view trimmed_candidate(std::string_view bytes) {
  auto end = first_json_value_end(bytes);
  if (!end || all_ascii_space(bytes.substr(*end))) return {};
  return bytes.substr(0, *end);
}

}  // namespace

Result<void> write_atomically(const fs::path& path, std::string_view bytes, mode_t mode) {
  return write_file_atomically(path, bytes, mode, ".halvex-tmp");
}

bool parses_as_one_json_document(std::string_view bytes) {
  // nlohmann skips a leading byte-order mark; a JSON document may not start with one.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return false;
  return nlohmann::json::accept(bytes);
}

void guard_claude_json() {
  const char* home_env = std::getenv("HOME");
  if (!home_env) return;
  std::string home(home_env);
  if (utf8_lossy(home) != home || trim_white_space(home).empty()) return;
  fs::path dir(home);
  fs::path user = dir / ".claude.json";
  fs::path backup = dir / ".claude.json.halvex-bak";
  fs::path broken = dir / ".claude.json.halvex-broken";

  auto bytes = read_whole_file(user);
  if (!bytes) return;

  // The file holds the CLI's account data: every copy and repair keeps the user file's own
  // permission bits (owner-only when they cannot be read).
  mode_t mode = 0600;
  if (struct stat st{}; ::stat(user.c_str(), &st) == 0) mode = st.st_mode & 0777;
  // A linked file (a managed dotfile) is repaired where it lives; the link stays a link.
  std::error_code ec;
  fs::path user_target = fs::is_symlink(user, ec) ? fs::canonical(user, ec) : user;
  if (ec) user_target = user;

  if (parses_as_one_json_document(*bytes)) {
    (void)write_atomically(backup, *bytes, mode);
    return;
  }
  (void)write_atomically(broken, *bytes, mode);

  std::string_view candidate = trimmed_candidate(*bytes);
  if (!candidate.empty() && parses_as_one_json_document(candidate) && write_atomically(user_target, candidate, mode)) {
    log_line("[halvex] repaired corrupt ~/.claude.json (trimmed trailing bytes)");
    (void)write_atomically(backup, candidate, mode);
    return;
  }

  auto saved = read_whole_file(backup);
  if (saved && parses_as_one_json_document(*saved) && write_atomically(user_target, *saved, mode)) {
    log_line("[halvex] restored ~/.claude.json from last-known-good backup");
    return;
  }
  log_line("[halvex] ~/.claude.json is corrupt and could not be repaired automatically");
}

}  // namespace halvex::cli
