#pragma once
// A private HOME with a `claude` conversation-log folder (~/.claude/projects/<project>/<id>.jsonl)
// for tests of session lookups, plus the odd entries a real folder can hold.
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace halvex::testing {

class ClaudeLogTree {
 public:
  const TempDir& home() const { return home_; }
  std::filesystem::path projects() const { return home_.path() / ".claude" / "projects"; }

  // A conversation log of `id` in the project folder `project`.
  std::filesystem::path add_log(const std::string& project, const std::string& id) {
    auto path = projects() / project / (id + ".jsonl");
    write_file(path, "{\"type\":\"user\"}\n");
    return path;
  }
  // A log directly in the projects folder (the CLI never puts one there).
  void add_top_level_log(const std::string& id) { write_file(projects() / (id + ".jsonl"), "{}\n"); }
  // A directory that is named like a log.
  void add_directory_named_like_log(const std::string& project, const std::string& id) {
    std::filesystem::create_directories(projects() / project / (id + ".jsonl"));
  }
  // A symbolic link named like a log, pointing at `target`.
  void add_log_link(const std::string& project, const std::string& id, const std::filesystem::path& target) {
    std::filesystem::create_directories(projects() / project);
    std::filesystem::create_symlink(target, projects() / project / (id + ".jsonl"));
  }
  // A symbolic link in the projects folder that points at a project folder elsewhere.
  void add_project_link(const std::string& name, const std::filesystem::path& target) {
    std::filesystem::create_directories(projects());
    std::filesystem::create_directory_symlink(target, projects() / name);
  }

 private:
  TempDir home_;
};

}  // namespace halvex::testing
