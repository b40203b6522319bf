#pragma once
// The Halvex Voice stand-ins of tests/fixtures/voice for native tests: a private place where the
// fake setup program installs the fake application (HALVEX_VOICE_EXE points there), the logs
// both keep, and a private TMPDIR for downloaded setup programs.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace halvex::testing {

inline std::filesystem::path fake_voice_app() {
  return std::filesystem::path(HALVEX_FIXTURES_DIR) / "voice" / "halvex-voice";
}
inline std::filesystem::path fake_voice_setup() {
  return std::filesystem::path(HALVEX_FIXTURES_DIR) / "voice" / "halvex-voice-setup";
}

inline std::vector<std::string> log_lines(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  std::string text = read_file(log);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct FakeVoice {
  TempDir dir;
  std::filesystem::path exe = dir / "Halvex Voice" / "halvex-voice";
  std::filesystem::path app_log = dir / "voice.log";
  std::filesystem::path setup_log = dir / "setup.log";
  std::filesystem::path setup_where = dir / "setup-where.log";
  std::filesystem::path tmp = dir / "tmp";
  ScopedEnv exe_env{"HALVEX_VOICE_EXE", exe.string()};
  ScopedEnv app_env{"HALVEX_FAKE_VOICE_APP", fake_voice_app().string()};
  ScopedEnv app_log_env{"HALVEX_FAKE_VOICE_LOG", app_log.string()};
  ScopedEnv setup_log_env{"HALVEX_FAKE_SETUP_LOG", setup_log.string()};
  ScopedEnv setup_exit_env{"HALVEX_FAKE_SETUP_EXIT", std::nullopt};
  ScopedEnv setup_where_env{"HALVEX_FAKE_SETUP_WHERE", setup_where.string()};
  ScopedEnv tmp_env{"TMPDIR", tmp.string()};

  FakeVoice() { std::filesystem::create_directories(tmp); }

  // Puts the application where HALVEX_VOICE_EXE looks, as an earlier install would have.
  void install_now() const {
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(fake_voice_app(), exe, std::filesystem::copy_options::overwrite_existing);
  }
  // The application's starts ("args=--background cwd=…"), once `count` of them were recorded.
  std::vector<std::string> app_starts(size_t count) const {
    eventually([&] { return log_lines(app_log).size() >= count; });
    return log_lines(app_log);
  }
  std::vector<std::string> setup_runs() const { return log_lines(setup_log); }
  // Where each run of the setup program sat: "<path> <folder mode> <file mode>".
  std::vector<std::string> setup_places() const { return log_lines(setup_where); }
  // What the temporary folder holds of the voice installs (the tests' own folders aside), by name.
  std::vector<std::string> tmp_entries() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
      if (entry.path().filename().string().starts_with("halvex-voice")) out.push_back(entry.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
};

}  // namespace halvex::testing
