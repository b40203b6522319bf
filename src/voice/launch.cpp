#include "voice/launch.h"

#include <sys/stat.h>

#include <cstdlib>

#include "framework/core/process.h"
#include "framework/core/text.h"

namespace halvex::voice {

ordered_json to_json(const VoiceStatus& status) {
  auto or_null = [](const auto& value) { return value ? ordered_json(*value) : ordered_json(nullptr); };
  ordered_json out = ordered_json::object();
  out["installed"] = status.installed;
  out["path"] = or_null(status.path);
  out["running"] = status.running;
  out["pid"] = or_null(status.pid);
  out["uptimeSecs"] = or_null(status.uptime_secs);
  out["version"] = or_null(status.version);
  return out;
}

std::optional<std::filesystem::path> find_voice_app() {
  const char* exe = std::getenv("HALVEX_VOICE_EXE");
  if (!exe || !*exe) return std::nullopt;
  // Whatever exists there counts as installed (a folder too); what can't be started is reported
  // by the launch with the system's reason.
  struct stat st {};
  if (::stat(exe, &st) != 0) return std::nullopt;
  return std::filesystem::path(exe);
}

Result<void> spawn_voice_app(const std::filesystem::path& exe, bool background) {
  std::error_code ec;
  // An absolute path: a relative one would be looked up along PATH, or against the new folder.
  auto program = std::filesystem::absolute(exe, ec);
  if (ec) return fail(ec.message());
  SpawnOptions options;
  options.argv = {program.string()};
  if (background) options.argv.push_back("--background");
  if (program.has_parent_path()) options.cwd = program.parent_path().string();
  return spawn_detached(options);
}

namespace {

Result<void> launch(bool background) {
  auto exe = find_voice_app();
  if (!exe) return fail("Halvex Voice isn't installed yet.");
  if (auto started = spawn_voice_app(*exe, background); !started)
    return fail("Couldn't launch Halvex Voice: " + started.error());
  return {};
}

}  // namespace

Result<void> launch_voice_app() { return launch(true); }

Result<void> open_voice_app() { return launch(false); }

VoiceStatus voice_status() {
  VoiceStatus status;
  if (find_voice_app()) {
    status.installed = true;
    // Looked up anew: the answer describes the file as it is now.
    if (auto exe = find_voice_app()) status.path = utf8_lossy(exe->native());
  }
  return status;
}

Result<void> quit_voice_app() { return fail("Halvex Voice isn't running."); }

Result<void> stop_voice_app() { return {}; }

}  // namespace halvex::voice
