#pragma once
// A real temporary folder for each test, removed afterwards, with small helpers to fill it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace halvex::project::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvex-project-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    // Canonical from the start, so expected paths compare equal to the rule's answers.
    root_ = std::filesystem::canonical(pattern);
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& path() const { return root_; }
  std::string str() const { return root_.string(); }
  std::filesystem::path operator/(const std::string& rel) const { return root_ / rel; }

  void write(const std::string& rel, const std::string& bytes) const {
    auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(root_ / rel); }
  void link(const std::string& rel, const std::string& destination) const {
    std::filesystem::create_directories((root_ / rel).parent_path());
    if (::symlink(destination.c_str(), (root_ / rel).c_str()) != 0) std::abort();
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& rel) const {
    struct stat st {};
    return ::lstat((root_ / rel).c_str(), &st) == 0;
  }
  bool is_link(const std::string& rel) const {
    struct stat st {};
    return ::lstat((root_ / rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace halvex::project::testing
