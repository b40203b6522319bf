#include "lib/setup_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "agent/agent_state.h"
#include "agent/audio/audio.h"
#include "agent/chat/reply.h"
#include "agent/listening/capture.h"
#include "agent/listening/engine.h"
#include "agent/listening/transcribe.h"
#include "agent/listening/voice_services.h"
#include "agent/speech/kokoro.h"
#include "agent/speech/voice_engine.h"
#include "cli/claude_json_guard.h"
#include "framework/core/log.h"
#include "halvexos/sidecar.h"
#include "lib/commands/commands.h"
#include "model_proxy/serve.h"
#include "voice/launch.h"

namespace halvex {

using namespace agent;
using namespace halvexos;
using namespace model_proxy;
using namespace voice;

namespace {

EmitFn emitter(const AppContext& app) {
  return [app](const std::string& event, ordered_json payload) { (void)app.emit(event, std::move(payload)); };
}

}  // namespace

void serve_reserved_proxy(const AppContext& app, std::optional<ProxyReservation> reservation) {
  if (!reservation) return;
  Result<void> started = model_proxy_url().empty() ? fail("proxy port was never reserved")
                                                   : start_model_proxy(reservation->listener, emitter(app));
  if (started) return;  // the listener belongs to the proxy now
  release_proxy_listener(*reservation);
  log_line("[model_proxy] not serving: " + started.error());
}

void register_sidecar(const AppContext& app) { app.manage<SidecarState>(start_sidecar(app.resource_dir())); }

void register_voice_states(const AppContext& app) {
  std::filesystem::path resources = app.resource_dir();
  auto services = read_voice_services(resources);
  if (!services) log_line("[agent] voice services: " + services.error() + "; using the defaults");
  auto voice_services = std::make_shared<VoiceServices>(services ? *services : VoiceServices{});
  app.manage<VoiceServices>(voice_services);
  auto engine = std::make_shared<Engine>(emitter(app), whisper_server_folder(resources), voice_services->engine);
  app.manage<Engine>(engine);

  auto settings = std::make_shared<MicSettings>();
  auto utterances = std::make_shared<UtteranceChannel>();
  auto agent = std::make_shared<Agent>();
  TranscriberHost transcriber{
      .emit = emitter(app),
      .engine = engine,
      .settings = settings,
      .agent = agent,
      .start_reply =
          [app, agent](const std::string& text) { start_reply_thread(commands::voice_reply_host(app, agent), text); },
      .groq_base_url = voice_services->groq_base_url};
  try {
    std::thread(transcribe_utterances, std::move(transcriber), utterances).detach();
  } catch (const std::system_error&) {
    log_line("failed to spawn thread");
    std::abort();
  }
  app.manage<Capture>(std::make_shared<Capture>(emitter(app), settings, utterances));
  app.manage<Agent>(agent);
  auto voice_engine = std::make_shared<VoiceEngine>(emitter(app), espeak_dir(resources));
  voice_engine->set_neural_voice(
      std::make_shared<KokoroVoice>(KokoroPaths{.app_data_dir = app.app_data_dir(),
                                                .espeak_dir = voice_engine->espeak_dir,
                                                .runtime_library = onnxruntime_library(resources)}));
  app.manage<VoiceEngine>(voice_engine);
  app.manage<AudioLayer>(alsa_audio_layer());
}

std::filesystem::path onnxruntime_library(const std::filesystem::path& resource_dir) {
  std::filesystem::path shipped = resource_dir / "onnxruntime" / "libonnxruntime.so.1";
  std::error_code ec;
  if (std::filesystem::exists(shipped, ec)) return shipped;
  return HALVEX_DEV_ONNXRUNTIME_LIB;
}

std::filesystem::path whisper_server_folder(const std::filesystem::path& resource_dir) {
  return whisper_server_folder(resource_dir, HALVEX_DEV_WHISPER_BIN_DIR);
}

std::filesystem::path whisper_server_folder(const std::filesystem::path& resource_dir,
                                            const std::filesystem::path& built) {
  std::filesystem::path shipped = whisper_server_dir(resource_dir);
  std::error_code ec;
  if (std::filesystem::exists(shipped / "whisper-server", ec)) return shipped;
  if (std::filesystem::exists(built / "whisper-server", ec)) return built;
  // Neither: the engine's start names the installed location, where a release carries it.
  return shipped;
}

void relaunch_voice_app_if_flagged(const std::optional<std::filesystem::path>& config_dir) {
  if (!config_dir) return;
  std::filesystem::path flag = *config_dir / kVoiceRelaunchFlag;
  struct stat st {};
  if (::stat(flag.c_str(), &st) != 0) return;
  ::unlink(flag.c_str());
  (void)launch_voice_app();
}

void setup_app(const AppContext& app, std::optional<ProxyReservation> reservation) {
  cli::guard_claude_json();
  serve_reserved_proxy(app, std::move(reservation));
  register_sidecar(app);
  register_voice_states(app);
  relaunch_voice_app_if_flagged(app.app_config_dir());
}

}  // namespace halvex
