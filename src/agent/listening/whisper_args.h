#pragma once
// The pieces of the engine's start that are plain rules: the server's arguments, its thread
// count and the text for a missing program.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvex::agent {

// At most 8 threads; 4 when the processor count is unknown.
unsigned whisper_thread_count(std::optional<unsigned> available_processors);

// program -m {model} --host 127.0.0.1 --port {port} -t {threads}
std::vector<std::string> whisper_server_args(const std::string& program, const std::string& model_path, int port,
                                             unsigned threads);

std::string engine_not_found_text(const std::filesystem::path& program);

}  // namespace halvex::agent
