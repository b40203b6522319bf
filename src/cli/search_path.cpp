#include "cli/search_path.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace halvex::cli {
namespace {

// Tool folders that installers commonly use but that a desktop session's PATH often lacks.
// Entries starting with "~/" are taken relative to HOME.
constexpr const char* kExtraFolders[] = {
    "~/.local/bin", "~/.bun/bin",        "~/.cargo/bin",        "~/.opencode/bin",
    "~/.grok/bin",  "/opt/homebrew/bin", "/usr/local/bin",      "~/.npm-global/bin",
    "~/.volta/bin", "~/Library/pnpm",    "~/.local/share/pnpm",
};

std::string key_of(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

std::vector<std::string> cli_search_path(const Environment& env) {
  std::vector<std::string> result;
  if (auto path = env.get("PATH")) {
    size_t start = 0;
    while (start <= path->size()) {
      size_t end = path->find(':', start);
      if (end == std::string::npos) end = path->size();
      if (end > start) result.push_back(path->substr(start, end - start));
      start = end + 1;
    }
  }
  std::set<std::string> keys;
  for (const auto& entry : result) keys.insert(key_of(entry));

  const auto home = env.get("HOME");
  const bool have_home = home && !home->empty();
  for (std::string_view folder : kExtraFolders) {
    std::filesystem::path candidate;
    if (folder.starts_with("~/")) {
      if (!have_home) continue;
      candidate = std::filesystem::path(*home);
      // Joining component by component keeps a HOME ending in "/" from doubling the slash.
      for (const auto& part : std::filesystem::path(folder.substr(2))) candidate /= part;
    } else {
      candidate = std::filesystem::path(folder);
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(candidate, ec)) continue;
    std::string text = candidate.string();
    if (keys.insert(key_of(text)).second) result.push_back(std::move(text));
  }
  return result;
}

}  // namespace halvex::cli
