#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/dispatcher.h"
#include "recording_responder.h"

using namespace halvex;
using namespace halvex::testing;
namespace fs = std::filesystem;

namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

Call run(const std::string& name, json args = json::object()) {
  static auto app = headless_app();
  Call call(name, std::move(args));
  EXPECT_TRUE(dispatch_command(app, call.request));
  EXPECT_TRUE(call.responder->wait());
  return call;
}

// A folder with fake `code` and `xdg-open` that record their arguments.
struct FakeTools {
  fs::path dir = fs::temp_directory_path() / ("halvex-fake-tools-" + std::to_string(getpid()));
  fs::path log = dir / "calls.log";
  FakeTools() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* tool : {"code", "xdg-open"}) {
      std::ofstream(dir / tool) << "#!/bin/sh\nprintf '%s %s\\n' \"${0##*/}\" \"$*\" >> " << log.string() << "\n";
      fs::permissions(dir / tool, fs::perms::owner_all);
    }
  }
  ~FakeTools() { fs::remove_all(dir); }
  std::string wait_for_log(size_t lines) {
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(log);
      std::string all((std::istreambuf_iterator<char>(in)), {});
      if (static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) >= lines) return all;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }
};

}  // namespace

TEST(ShellCommands, HomeDirTrimsTrailingSeparators) {
  struct Case {
    const char* home;
    const char* expected;
  } cases[] = {
      {"/home/ann//", "/home/ann"}, {"/home/ann\\/", "/home/ann"}, {"/", ""}, {nullptr, ""}, {"/home/\xFF", ""}};
  for (const auto& c : cases) {
    ScopedEnv env("HOME", c.home);
    EXPECT_EQ(run("get_home_dir").responder->value, json(c.expected)) << (c.home ? c.home : "(unset)");
  }
}

TEST(ShellCommands, PathExistsFollowsLinks) {
  auto dir = fs::temp_directory_path() / ("halvex-exists-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "file") << "x";
  fs::create_symlink(dir / "missing", dir / "dangling");
  fs::create_symlink(dir / "file", dir / "link");
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {{"", false},
               {(dir / "file").string(), true},
               {(dir / "link").string(), true},
               {(dir / "dangling").string(), false},
               {(dir / "nope").string(), false},
               {dir.string(), true},
               // Cut at the NUL this would name the folder, which is not what was asked about.
               {dir.string() + std::string("\0/nope", 6), false}};
  for (const auto& c : cases)
    EXPECT_EQ(run("path_exists", {{"path", c.path}}).responder->value, json(c.exists)) << c.path;
  fs::remove_all(dir);
}

TEST(ShellCommands, VersionIsThePackageVersion) { EXPECT_EQ(run("get_app_version").responder->value, json("0.9.6")); }

TEST(ShellCommands, OpenInEditorAndRevealUseTheToolsOnPath) {
  FakeTools tools;
  ScopedEnv path("PATH", tools.dir.c_str());
  auto file = tools.dir / "some file.txt";
  std::ofstream(file) << "x";
  EXPECT_EQ(run("open_in_vscode", {{"path", "-rf"}}).responder->value, json(nullptr));
  EXPECT_EQ(run("reveal_in_file_manager", {{"path", file.string()}}).responder->value, json(nullptr));
  EXPECT_EQ(run("reveal_in_file_manager", {{"path", "/no/such/place"}}).responder->value, json(nullptr));
  std::string log = tools.wait_for_log(3);
  // A path that begins with "-" is passed so that it can never be read as an option.
  EXPECT_NE(log.find("code ./-rf\n"), std::string::npos) << log;
  EXPECT_NE(log.find("xdg-open " + tools.dir.string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("xdg-open /no/such/place\n"), std::string::npos) << log;
}

// The tools would be given the path cut at the NUL: another path than the one asked for.
TEST(ShellCommands, APathWithANulIsRefusedBeforeAnyToolStarts) {
  FakeTools tools;
  ScopedEnv path("PATH", tools.dir.c_str());
  const std::string cut = tools.dir.string() + std::string("\0/elsewhere", 11);
  EXPECT_EQ(run("open_in_vscode", {{"path", cut}}).responder->error, "A path can't contain a NUL character.");
  EXPECT_EQ(run("reveal_in_file_manager", {{"path", cut}}).responder->error, "A path can't contain a NUL character.");
  EXPECT_EQ(run("open_in_vscode", {{"path", "/tmp"}}).responder->value, json(nullptr));
  // Only the last call reached a tool.
  EXPECT_EQ(tools.wait_for_log(1), "code /tmp\n");
}

TEST(ShellCommands, LaunchFailuresSaySoInFull) {
  ScopedEnv path("PATH", "/nonexistent");
  EXPECT_EQ(run("open_in_vscode", {{"path", "/tmp"}}).responder->error,
            "Couldn't launch VS Code (No such file or directory (os error 2)). Make sure the `code` command is "
            "installed (VS Code → Command Palette → \"Shell Command: Install 'code' command in PATH\").");
  EXPECT_EQ(run("reveal_in_file_manager", {{"path", "/tmp"}}).responder->error,
            "Couldn't open the file manager: No such file or directory (os error 2)");
}
