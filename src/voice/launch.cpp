#include "voice/launch.h"

#include <sys/stat.h>

#include <cstdlib>

#include "framework/core/process.h"

namespace halvex::voice {

std::optional<std::filesystem::path> find_voice_app() {
  const char* exe = std::getenv("HALVEX_VOICE_EXE");
  if (!exe || !*exe) return std::nullopt;
  // A folder would pass for "installed" and then fail at launch.
  struct stat st {};
  if (::stat(exe, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::filesystem::path(exe);
}

Result<void> launch_voice_app() {
  auto exe = find_voice_app();
  if (!exe) return fail("Halvex Voice isn't installed yet.");
  SpawnOptions options;
  // A relative name must not be looked up along PATH.
  options.argv = {exe->is_absolute() ? exe->string() : "./" + exe->string(), "--background"};
  if (auto started = spawn_detached(options); !started) return fail("Couldn't launch Halvex Voice: " + started.error());
  return {};
}

}  // namespace halvex::voice
