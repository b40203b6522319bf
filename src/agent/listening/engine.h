#pragma once
// The speech-to-text engine: the bundled `whisper-server` run as a child that listens on the
// loopback, the lock port that keeps a second copy of the application from driving one too, the
// readiness probe and the "agent://engine-phase" reports. Nothing runs until the voice agent asks.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/event_sink.h"
#include "framework/core/process.h"
#include "framework/core/result.h"

namespace halvex::agent {

inline constexpr std::string_view kEnginePhaseEvent = "agent://engine-phase";

// The engine's addresses and patience. The defaults are the product's; a test points the engine
// at free ports and shortens the waits.
struct EngineSettings {
  int port = 5294;
  int lock_port = 5295;
  int lock_attempts = 8;
  std::chrono::milliseconds lock_interval{200};
  int probes = 60;
  std::chrono::milliseconds probe_timeout{800};
  std::chrono::milliseconds probe_interval{500};
};

struct Engine {
  Engine(EmitFn emit, std::filesystem::path server_dir, EngineSettings settings = {})
      : emit(std::move(emit)), server_dir(std::move(server_dir)), settings(settings) {}
  EmitFn emit;
  std::filesystem::path server_dir;  // holds `whisper-server`; the child's working folder
  EngineSettings settings;
  std::mutex start_mutex;  // one start at a time
  std::mutex model_mutex;
  std::optional<std::string> model;  // the model the held server was started with
  std::mutex server_mutex;
  std::optional<ChildProcess> server;
  std::mutex lock_mutex;
  int lock_fd = -1;  // the socket holding the lock port, -1 when released
};

// The `whisper-bin` folder of the resource folder.
std::filesystem::path whisper_server_dir(const std::filesystem::path& resource_dir);

// "http://127.0.0.1:{port}".
std::string engine_base_url(const Engine& engine);

// Starts the server for the model file unless it already serves the default model; blocking.
// Reports "loading", then "ready" or "error" with the failure text.
Result<void> ensure_whisper_engine(Engine& engine, const std::filesystem::path& model_path);

// True while a server child is held and still alive: a child that has ended is reaped here and
// no longer counts, so whatever else answers on the port is never taken for the engine.
bool whisper_engine_running(Engine& engine);

// Kills and reaps the server child, if any, and forgets its model.
void stop_whisper_server(Engine& engine);

// stop_whisper_server, then releases the lock port.
void shutdown_engine(Engine& engine);

void emit_engine_phase(const Engine& engine, std::string_view phase, std::optional<std::string> message);

}  // namespace halvex::agent
