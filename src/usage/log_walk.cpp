#include "usage/log_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "usage/usage.h"

namespace halvex::usage {
namespace {

constexpr int kMaxDepth = 4;

class Walker {
 public:
  explicit Walker(std::vector<FoundLog>& found) : found_(found) {}

  void walk(const std::string& folder, int depth) {
    if (depth > kMaxDepth) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    struct stat self {};
    if (::fstat(::dirfd(dir), &self) != 0 || on_path(FileId{self.st_dev, self.st_ino})) {
      ::closedir(dir);
      return;
    }
    path_.push_back(FileId{self.st_dev, self.st_ino});
    read_entries(dir, folder, depth);
    path_.pop_back();
    ::closedir(dir);
  }

 private:
  bool on_path(const FileId& id) const { return std::find(path_.begin(), path_.end(), id) != path_.end(); }

  void read_entries(DIR* dir, const std::string& folder, int depth) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    const size_t base = path.size();
    while (const dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      path.resize(base);
      path += name;
      struct stat st {};
      bool known = false;
      bool is_folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {  // links are followed
        known = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0;
        is_folder = known && S_ISDIR(st.st_mode);
        // A link back into the folders being walked is left before it is even opened.
        if (is_folder && on_path(FileId{st.st_dev, st.st_ino})) continue;
      }
      if (is_folder) {
        walk(path, depth + 1);
      } else if (name.size() > 6 && name.ends_with(".jsonl")) {  // ".jsonl" alone has no extension
        // Looked up relative to the open folder: much cheaper than a lookup of the whole path.
        if (!known) known = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0;
        FoundLog log{path, std::nullopt, std::nullopt};
        if (known) log.id = FileId{st.st_dev, st.st_ino};
        if (known && S_ISREG(st.st_mode)) log.size = uint64_t(st.st_size);
        found_.push_back(std::move(log));
      }
    }
  }

  std::vector<FoundLog>& found_;
  std::vector<FileId> path_;  // the folders from the start of the walk down to the current one
};

}  // namespace

void walk_logs(const std::string& folder, std::vector<FoundLog>& found, int depth) {
  Walker(found).walk(folder, depth);
}

void walk_jsonl_files(const std::string& folder, std::vector<std::string>& files, int depth) {
  std::vector<FoundLog> found;
  walk_logs(folder, found, depth);
  for (auto& log : found) files.push_back(std::move(log.path));
}

}  // namespace halvex::usage
