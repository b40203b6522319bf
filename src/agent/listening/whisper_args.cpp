/*
 * Pure helpers for launching the engine: they start nothing and touch no files.
 */
#include "agent/listening/whisper_args.h"

#include <algorithm>

namespace halvex::agent {

// 16 processors give 8 threads, 2 give 2. A known count of 0 would pass through as 0, so callers
// report that as unknown.
unsigned whisper_thread_count(std::optional<unsigned> available_processors) {
  if (!available_processors) return 4;
  return std::min(*available_processors, 8u);
}

// The loopback address keeps the server reachable from this machine only.
std::vector<std::string> whisper_server_args(const std::string& program, const std::string& model_path, int port,
                                             unsigned threads) {
  return {
      program, "-m", model_path, "--host", "127.0.0.1", "--port", std::to_string(port), "-t", std::to_string(threads)};
}

std::string engine_not_found_text(const std::filesystem::path& program) {
  return "Transcription engine not found at " + program.string() +
         ". Reinstall Halvex Desktop (for a development build, run scripts/setup.sh and build again with "
         "HALVEX_BUILD_WHISPER=ON, which builds whisper-server from whisper.cpp's source).";
}

}  // namespace halvex::agent
