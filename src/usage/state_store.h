#pragma once
// usage-state.json between calls. A call that finds nothing new must stay cheap with thousands of
// logs, so the state is kept in memory while the file is still the one last read or written, and
// the file is written only when the state changed.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "usage/state_file.h"

namespace halvex::usage {

class StateStore {
 public:
  // The state of the file at `path`: the one held when the file has not changed since it was read
  // or written here, else read anew; an empty state without a path or when the file is missing,
  // unreadable or unusable. `must_save` tells whether the file needs writing even if the state
  // does not change (it is missing or unusable).
  State& load(const std::optional<std::filesystem::path>& path, bool& must_save);

  // Writes the state to a sibling temporary file and renames it over `path`. When that fails the
  // state is lost, as if it had not been kept: the next call starts again from the file.
  void save(const std::filesystem::path& path);

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const Stamp& other) const;
  };
  static Stamp stamp_of(const struct stat& st);

  State state_;
  std::optional<std::filesystem::path> path_;  // the file `state_` mirrors, while `stamp_` holds
  Stamp stamp_;
};

}  // namespace halvex::usage
