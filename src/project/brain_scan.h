#pragma once
// A small statistical picture of a project tree: counts, common extensions and top folders, and
// the well-known project files present. Names and file types only; no file is opened.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"

namespace halvex::project {

inline constexpr uint64_t kScanFileLimit = 40000;
inline constexpr int kScanMaxDepth = 12;

struct BrainScan {
  uint64_t files = 0;  // kScanFileLimit + 1 when the walk stopped early
  uint64_t dirs = 0;
  bool truncated = false;
  std::vector<std::pair<std::string, uint64_t>> by_ext;    // top 12
  std::vector<std::pair<std::string, uint64_t>> top_dirs;  // top 16
  std::vector<std::string> key_files;
};

// Only a project folder that cannot be canonicalised is an error.
Result<BrainScan> project_brain_scan(std::string_view root);

// {files, dirs, truncated, byExt, topDirs, keyFiles}, pairs as two-element arrays.
nlohmann::ordered_json to_json(const BrainScan& scan);

}  // namespace halvex::project
