#pragma once
// Finds the session logs below the projects folder: the folder walk behind walk_jsonl_files, which
// also notes each log's size and file identity for the collection.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvex::usage {

// A file as the file system knows it, whatever path reached it (links, hard links).
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return std::hash<uint64_t>{}(uint64_t(id.inode) * 0x9E3779B97F4A7C15ull ^ uint64_t(id.device));
  }
};

struct FoundLog {
  std::string path;
  std::optional<uint64_t> size;  // a regular file's size
  std::optional<FileId> id;      // absent when the path could not be looked up (a dangling link)
};

// Appends the ".jsonl" files in `folder` and in the folders up to four levels below it (counting
// from `depth`), in the order the file system lists them. Folder links are followed, except into a
// folder that the path already passes through: such a loop would list the same logs again on
// every level.
void walk_logs(const std::string& folder, std::vector<FoundLog>& found, int depth);

}  // namespace halvex::usage
