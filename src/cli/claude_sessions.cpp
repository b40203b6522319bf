#include "cli/claude_sessions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/claude_cli.h"

namespace halvex::cli {
namespace {

// Open descriptors of the project sub-folders, so each test is one fstatat without walking the
// whole path again.
class ProjectFolders {
 public:
  explicit ProjectFolders(const std::string& projects) {
    int fd = ::open(projects.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
    while (dirent* e = ::readdir(dir)) {
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      if (e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      // O_DIRECTORY follows a symbolic link and refuses anything that is not a folder.
      int sub = ::openat(::dirfd(dir), e->d_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (sub >= 0) fds_.push_back(sub);
    }
    ::closedir(dir);
  }
  ~ProjectFolders() {
    for (int fd : fds_) ::close(fd);
  }
  ProjectFolders(const ProjectFolders&) = delete;
  ProjectFolders& operator=(const ProjectFolders&) = delete;

  bool has_log(const std::string& file_name) const {
    for (int fd : fds_) {
      struct stat st {};
      if (::fstatat(fd, file_name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) return true;
    }
    return false;
  }

 private:
  std::vector<int> fds_;
};

}  // namespace

bool is_claude_session_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return false;
  return true;
}

std::vector<std::string> claude_sessions_exist(const std::vector<std::string>& ids, const Environment& env) {
  std::vector<std::string> found;
  auto home = env.get_text("HOME");
  if (!home) return found;
  bool any_valid = false;
  for (const auto& id : ids) any_valid = any_valid || is_claude_session_id(id);
  if (!any_valid) return found;

  std::string projects = *home;
  if (!projects.ends_with('/')) projects += '/';
  projects += kClaudeProjectsFolder;
  ProjectFolders folders(projects);
  for (const auto& id : ids)
    if (is_claude_session_id(id) && folders.has_log(id + std::string(kClaudeLogExtension))) found.push_back(id);
  return found;
}

}  // namespace halvex::cli
