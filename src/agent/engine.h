#pragma once
// The speech-to-text engine: the folder of the bundled `whisper-server`, the model it serves, the
// server child and the lock port that keeps a second server from starting. Nothing runs until the
// voice agent asks for it.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "framework/core/event_sink.h"
#include "framework/core/process.h"

namespace halvex::agent {

struct Engine {
  explicit Engine(EmitFn emit, std::filesystem::path server_dir)
      : emit(std::move(emit)), server_dir(std::move(server_dir)) {}
  EmitFn emit;
  std::filesystem::path server_dir;
  std::mutex mutex;  // guards everything below
  std::optional<std::string> loaded_model;
  std::optional<ChildProcess> server;
  int lock_port_fd = -1;  // the held lock-port socket, -1 when released
};

// The `whisper-bin` folder of the resource folder.
std::filesystem::path whisper_server_dir(const std::filesystem::path& resource_dir);

// Stops the speech-to-text server child if one runs, then releases the lock port.
void shutdown_engine(Engine& engine);

}  // namespace halvex::agent
