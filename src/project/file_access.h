#pragma once
// Project-relative listing, reading and saving under the path rule, with their size caps.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"
#include "project/path_rule.h"

namespace halvex::project {

inline constexpr size_t kMaxListedEntries = 2000;
inline constexpr size_t kMaxReadBytes = 524288;
inline constexpr size_t kBinaryProbeBytes = 8000;
inline constexpr size_t kMaxWriteBytes = 1048576;

struct ListedEntry {
  std::string name;   // UTF-8, invalid sequences replaced
  std::string rel;    // relative to the canonical project folder, "/" separated
  bool dir = false;   // a symbolic link is never a folder here
  uint64_t size = 0;  // the entry's own size; 0 for folders
};

struct DirListing {
  std::vector<ListedEntry> entries;
  bool truncated = false;
};

struct ProjectFileRead {
  std::string text;
  uint64_t size = 0;
  bool truncated = false;
  bool binary = false;
  bool lossy = false;
  bool exists = false;
};

// A listing holds folders first, then files, each by the root-locale lower-case form of the name,
// byte by byte (equal names keep the order the folder gave them).
Result<DirListing> project_list_dir(std::string_view root, std::string_view rel);
Result<ProjectFileRead> project_read_file(std::string_view root, std::string_view rel);
Result<void> project_write_file(std::string_view root, std::string_view rel, std::string_view contents);

// The same operations on a path the rule already answered; the commands above are the rule plus
// these. Anything that was swapped for a link since the check is refused here.
Result<DirListing> list_resolved_dir(const ProjectPath& folder);
Result<ProjectFileRead> read_resolved_file(const ProjectPath& file);
Result<void> write_resolved_file(const ProjectPath& file, std::string_view contents);

// The save behind write_resolved_file, for callers that word their own sentences: which step
// failed and the system's reason ("<strerror> (os error N)"). The file is written to a temporary
// sibling, flushed and renamed over the target, keeping an existing file's permission bits.
enum class SaveStep { Outside, IsFolder, CreateFolder, Write };
struct SaveFailure {
  SaveStep step;
  std::string reason;
};
std::expected<void, SaveFailure> save_resolved_file(const ProjectPath& file, std::string_view contents);

// JSON records with the keys in their documented order.
nlohmann::ordered_json to_json(const DirListing& listing);
nlohmann::ordered_json to_json(const ProjectFileRead& read);

}  // namespace halvex::project
