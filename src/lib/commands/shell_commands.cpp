// The commands the shell answers itself.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "framework/core/process.h"
#include "framework/core/text.h"
#include "lib/app_config.h"
#include "lib/command_args.h"
#include "lib/commands/commands.h"

namespace halvex::commands {
namespace {

// A path handed to another program as its only argument must never be read as an option.
std::string not_an_option(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

// The program would get the path cut at the NUL, another path than the one asked for.
constexpr std::string_view kNulInPath = "A path can't contain a NUL character.";
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

std::string strip_trailing_separators(std::string s) {
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

}  // namespace

void not_available(const ShellHandle&, InvokeRequest& request) {
  request.responder->reject(request.command + " is not available yet.");
}

void get_home_dir(const ShellHandle&, InvokeRequest& request) {
  const char* home = std::getenv("HOME");
  std::string value = home && utf8_lossy(home) == home ? strip_trailing_separators(home) : "";
  request.responder->resolve(value);
}

void path_exists(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  struct stat st {};
  request.responder->resolve(!path->empty() && !has_nul(*path) && ::stat(path->c_str(), &st) == 0);
}

void open_in_vscode(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  if (has_nul(*path)) return request.responder->reject(std::string(kNulInPath));
  SpawnOptions options;
  options.argv = {"code", not_an_option(*path)};
  options.stdin_mode = Stdio::Inherit;
  if (auto started = spawn_detached(options); !started)
    return request.responder->reject(
        "Couldn't launch VS Code (" + started.error() +
        "). Make sure the `code` command is installed (VS Code → Command Palette → \"Shell Command: Install 'code' "
        "command in PATH\").");
  request.responder->resolve(nullptr);
}

void reveal_in_file_manager(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto path = args.required<std::string>("path");
  if (!path) return request.responder->reject(path.error());
  if (has_nul(*path)) return request.responder->reject(std::string(kNulInPath));
  std::string target = *path;
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    auto parent = std::filesystem::path(*path).parent_path();
    if (!parent.empty()) target = parent.string();
  }
  SpawnOptions options;
  options.argv = {"xdg-open", not_an_option(target)};
  options.stdin_mode = Stdio::Inherit;
  if (auto started = spawn_detached(options); !started)
    return request.responder->reject("Couldn't open the file manager: " + started.error());
  request.responder->resolve(nullptr);
}

void get_app_version(const ShellHandle&, InvokeRequest& request) { request.responder->resolve(kAppVersion); }


}  // namespace halvex::commands
