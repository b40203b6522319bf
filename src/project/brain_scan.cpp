/*
 * Builds a statistical summary of a project tree and turns it into JSON. project_brain_scan first
 * looks up the fixed key names straight from the project folder, so they are found even when the
 * walk later stops early. It then walks the tree with an explicit stack of pending folders,
 * filling one tally by extension and one by first-level folder. The walk ends when the stack is
 * empty or the file limit is passed. Both tallies are ranked and cut only at the end, and the key
 * files are sorted then.
 */
#include "project/brain_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "framework/core/text.h"
#include "project/names.h"
#include "project/path_rule.h"
#include "project/safe_open.h"

namespace halvex::project {
namespace {

using namespace std::string_view_literals;

// Dependency, build-output, cache and tool folders: never entered, at any depth.
constexpr std::array kSkippedFolders = {".git"sv,     "node_modules"sv, "target"sv,  "dist"sv,  "build"sv,
                                        "bin"sv,      "obj"sv,          ".next"sv,   ".nuxt"sv, ".venv"sv,
                                        "venv"sv,     "__pycache__"sv,  ".gradle"sv, ".idea"sv, ".vs"sv,
                                        "coverage"sv, ".turbo"sv,       ".cache"sv,  "vendor"sv};

// Each entry is checked as a path below the project folder, so it may be nested or name a folder,
// as ".github/workflows" does.
constexpr std::array kKeyFiles = {"README.md"sv,
                                  "CLAUDE.md"sv,
                                  "AGENTS.md"sv,
                                  "GEMINI.md"sv,
                                  ".mcp.json"sv,
                                  "package.json"sv,
                                  "pnpm-workspace.yaml"sv,
                                  "tsconfig.json"sv,
                                  "vite.config.ts"sv,
                                  "next.config.js"sv,
                                  "Cargo.toml"sv,
                                  "pyproject.toml"sv,
                                  "requirements.txt"sv,
                                  "go.mod"sv,
                                  "Dockerfile"sv,
                                  "docker-compose.yml"sv,
                                  "Makefile"sv,
                                  ".github/workflows"sv,
                                  "global.json"sv,
                                  "Directory.Build.props"sv};

constexpr std::array kManifests = {"package.json"sv, "Cargo.toml"sv, "pyproject.toml"sv, "go.mod"sv};

constexpr size_t kTopExtensions = 12;
constexpr size_t kTopFolders = 16;

bool is_skipped(std::string_view name) {
  return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end();
}

struct Pending {
  std::string beneath;  // path below the project folder, raw bytes
  int depth;
  std::string top;  // the first-level folder's name (UTF-8), "" at depth 0
};

using Tally = std::unordered_map<std::string, uint64_t>;

// Ranks by count, highest first, and breaks ties by name. The tie-break matters because the map's
// own order is unspecified: without it, equal counts at the cut could give a different list from
// run to run.
std::vector<std::pair<std::string, uint64_t>> top_of(const Tally& tally, size_t keep) {
  std::vector<std::pair<std::string, uint64_t>> list(tally.begin(), tally.end());
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  if (list.size() > keep) list.resize(keep);
  return list;
}

// A link counts as present when its target exists; a dangling link does not.
bool exists_following_links(int dirfd, const std::string& path) {
  struct stat st {};
  return ::fstatat(dirfd, path.c_str(), &st, 0) == 0;
}

}  // namespace

Result<BrainScan> project_brain_scan(std::string_view root) {
  auto croot = canonical_project_root(root);
  if (!croot) return fail(croot.error());
  BrainScan scan;

  UniqueFd root_fd(::open(croot->c_str(), O_PATH | O_CLOEXEC));
  for (std::string_view key : kKeyFiles) {
    if (root_fd && exists_following_links(root_fd.get(), std::string(key))) scan.key_files.emplace_back(key);
  }

  Tally by_ext, top_dirs;
  std::vector<Pending> stack;
  stack.push_back({"", 0, ""});
  while (!stack.empty() && !scan.truncated) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    // Links are never followed: the folder is reached by its recorded names, none of them a link.
    auto fd = open_beneath(*croot, current.beneath, O_RDONLY | O_DIRECTORY);
    if (!fd) continue;
    DIR* dir = ::fdopendir(fd->get());
    if (!dir) continue;
    // On success the directory stream owns the descriptor, so it is released here and closed by
    // closedir. Releasing it before fdopendir had succeeded would leak it on failure.
    const int dfd = fd->release();
    while (dirent* entry = ::readdir(dir)) {
      const char* raw = entry->d_name;
      if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0) continue;
      unsigned char type = entry->d_type;
      // Some file systems do not report the type in the directory entry, so it is asked for here,
      // without following a link.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dfd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      if (type == DT_LNK) continue;
      std::string name = utf8_lossy(raw);
      if (type == DT_DIR) {
        // The project folder has depth 0, so folders at depth 12 are still read, but their
        // subfolders are neither counted nor entered.
        if (is_skipped(name) || current.depth > kScanMaxDepth - 1) continue;
        // The path keeps the raw bytes, because the decoded name may differ from the one on disk
        // and could then not be opened.
        std::string beneath = current.beneath.empty() ? std::string(raw) : current.beneath + "/" + raw;
        // Manifests are looked for one level down only: a first-level folder "web" can add
        // "web/package.json", while "web/app/package.json" is not looked up.
        if (current.depth == 0) {
          for (std::string_view manifest : kManifests) {
            if (root_fd && exists_following_links(root_fd.get(), beneath + "/" + std::string(manifest)))
              scan.key_files.push_back(name + "/" + std::string(manifest));
          }
        }
        ++scan.dirs;
        // Deeper folders inherit the first-level name, so a file in "src/a/b" is tallied under
        // "src".
        stack.push_back({std::move(beneath), current.depth + 1, current.depth == 0 ? name : current.top});
        continue;
      }
      // Regular files, and pipes, sockets and devices too: they are counted, never opened.
      if (++scan.files > kScanFileLimit) {
        // File 40,001 ends the walk: the break still reaches closedir, and the flag stops the
        // outer loop. That file is in the total but in neither tally.
        scan.files = kScanFileLimit + 1;
        scan.truncated = true;
        break;
      }
      auto ext = file_extension(name);
      // Folding the case puts "A.TXT" and "b.txt" under one key; ".env" goes to "(none)".
      ++by_ext[ext ? lower_case(*ext) : std::string("(none)")];
      ++top_dirs[current.depth == 0 ? std::string("(root)") : current.top];
    }
    ::closedir(dir);
  }

  scan.by_ext = top_of(by_ext, kTopExtensions);
  scan.top_dirs = top_of(top_dirs, kTopFolders);
  std::sort(scan.key_files.begin(), scan.key_files.end());
  // Two folder names with different invalid bytes can decode to the same text and give equal
  // entries. Removing them relies on the sort just before, since unique only compares neighbours.
  scan.key_files.erase(std::unique(scan.key_files.begin(), scan.key_files.end()), scan.key_files.end());
  return scan;
}

nlohmann::ordered_json to_json(const BrainScan& scan) {
  // Pairs are written as arrays, such as [["ts",40],["md",3]], so the ranking does not depend on a
  // reader keeping object keys in order.
  auto pairs = [](const std::vector<std::pair<std::string, uint64_t>>& list) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& [key, count] : list) out.push_back(nlohmann::ordered_json::array({key, count}));
    return out;
  };
  return {{"files", scan.files},
          {"dirs", scan.dirs},
          {"truncated", scan.truncated},
          {"byExt", pairs(scan.by_ext)},
          {"topDirs", pairs(scan.top_dirs)},
          {"keyFiles", scan.key_files}};
}

}  // namespace halvex::project
