#include "framework/core/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#ifndef HALVEX_INSTALL_RESOURCE_DIR
#define HALVEX_INSTALL_RESOURCE_DIR "/usr/lib/halvex-desktop/resources"
#endif

namespace halvex {
namespace {
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v && *v == '/') return std::filesystem::path(v);
  return std::nullopt;
}
}  // namespace

std::filesystem::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

Result<std::filesystem::path> app_config_dir(const std::string& identifier) {
  auto base = absolute_env("XDG_CONFIG_HOME").value_or(home_dir() / ".config");
  return base / identifier;
}

Result<std::filesystem::path> app_data_dir(const std::string& identifier) {
  auto base = absolute_env("XDG_DATA_HOME").value_or(home_dir() / ".local" / "share");
  return base / identifier;
}

std::filesystem::path app_cache_dir(const std::string& identifier) {
  return absolute_env("XDG_CACHE_HOME").value_or(home_dir() / ".cache") / identifier;
}

std::optional<std::filesystem::path> pictures_dir() {
  auto config = absolute_env("XDG_CONFIG_HOME").value_or(home_dir() / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    constexpr std::string_view key = "XDG_PICTURES_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string out;
    if (value.rfind("$HOME", 0) == 0) {
      out = home_dir().string() + value.substr(5);
    } else if (!value.empty() && value[0] == '/') {
      out = value;
    } else {
      return std::nullopt;
    }
    // "$HOME/" alone means the feature is disabled.
    if (std::filesystem::path(out) == home_dir() || out == home_dir().string() + "/") return std::nullopt;
    return std::filesystem::path(out);
  }
  return std::nullopt;
}

std::filesystem::path resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = exe.parent_path() / "resources";
    if (std::filesystem::is_directory(beside, ec)) return beside;
  }
  return HALVEX_INSTALL_RESOURCE_DIR;
}

}  // namespace halvex
