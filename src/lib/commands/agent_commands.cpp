// The voice agent's commands: its settings, chat replies, the stop and reset controls of the
// voice bar, the global hotkey, and the speech and voice models.
#include <system_error>
#include <thread>

#include "agent/agent_state.h"
#include "agent/chat/director.h"
#include "agent/chat/reply.h"
#include "agent/listening/capture.h"
#include "agent/listening/engine.h"
#include "agent/listening/listening.h"
#include "agent/listening/transcribe.h"
#include "agent/listening/voice_services.h"
#include "agent/models.h"
#include "agent/speech/kokoro.h"
#include "agent/speech/speech_output.h"
#include "agent/speech/voice_engine.h"
#include "framework/core/global_shortcut.h"
#include "framework/core/json_read.h"
#include "framework/core/text.h"
#include "lib/command_args.h"
#include "lib/commands/commands.h"

namespace halvex::commands {
namespace {

using namespace agent;

inline constexpr const char* kHotkeyEvent = "agent://hotkey";

EmitFn emitter(const AppContext& app) {
  return [app](const std::string& event, ordered_json payload) { (void)app.emit(event, std::move(payload)); };
}

// The installed neural voice, when it is the Kokoro voice.
std::shared_ptr<KokoroVoice> kokoro_voice(const AppContext& app) {
  auto engine = app.state<VoiceEngine>();
  return engine ? std::dynamic_pointer_cast<KokoroVoice>(engine->neural_voice()) : nullptr;
}

// Loads the neural voice off the first reply's path.
void warm_up_neural_voice(const AppContext& app, const std::string& voice) {
  auto kokoro = kokoro_voice(app);
  if (!kokoro || !kokoro_model_files(app.app_data_dir())) return;
  try {
    std::thread([kokoro, voice] { kokoro->warm_up(voice); }).detach();
  } catch (const std::system_error&) {
    // Without the thread the first reply loads the voice itself.
  }
}

SpeechOutput speech_output(const AppContext& app) {
  return {
      .emit = emitter(app), .engine = app.state<VoiceEngine>(), .audio = app.state<AudioLayer>(), .search_path = {}};
}

DownloadHost download_host(const AppContext& app) {
  auto services = app.state<VoiceServices>();
  return {.emit = emitter(app),
          .app_data_dir = app.app_data_dir(),
          .sources = services ? services->sources : ModelSources{}};
}

}  // namespace

ReplyHost voice_reply_host(const AppContext& app, std::shared_ptr<Agent> agent) {
  auto config_dir = app.app_config_dir();
  return {.emit = emitter(app),
          .agent = std::move(agent),
          .speak = speech_fn(speech_output(app)),
          .work_dir = config_dir.empty() ? std::nullopt : std::optional(config_dir),
          .env = cli::Environment::current()};
}

namespace {

// Ends a held recording; the segmenter sees the cleared flag with its next chunk.
void end_recording(Capture& capture) {
  std::lock_guard g(capture.settings->mutex);
  if (capture.settings->active) capture.settings->recording = false;
}

}  // namespace

void emit_hotkey_event(const AppContext& app, bool pressed) {
  (void)app.emit(kHotkeyEvent, pressed ? "pressed" : "released");
}

AgentConfig agent_get_config(std::shared_ptr<Agent> agent) { return snapshot_agent_config(*agent); }

void agent_set_config(const AppContext& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto capture = args.state<Capture>("capture");
  if (!capture) return request.responder->reject(capture.error());
  auto agent = args.state<Agent>("agent");
  if (!agent) return request.responder->reject(agent.error());
  auto raw = args.required<json>("config");
  if (!raw) return request.responder->reject(raw.error());
  auto config = read_agent_config(*raw);
  if (!config)
    return request.responder->reject("invalid args `config` for command `" + args.command() + "`: " + config.error());
  {
    MicSettings& mic = *(*capture)->settings;
    std::lock_guard g(mic.mutex);
    mic.language = "en";
    mic.stt_provider = config->stt_provider;
    mic.groq_api_key = config->groq_api_key;
    mic.vad_sensitivity = config->vad_sensitivity;
    mic.silence_hangover_ms = 700;
    mic.listen_mode = listen_mode_number(config->listen_mode);
  }
  bool speak = config->speak_replies;
  std::string voice = config->voice;
  store_agent_config(**agent, std::move(*config));
  if (speak) warm_up_neural_voice(app, voice);
  request.responder->resolve(nullptr);
}

void agent_stop_listening(std::shared_ptr<Capture> capture) { end_recording(*capture); }

void agent_cancel(const AppContext& app, std::shared_ptr<Capture> capture, std::shared_ptr<Agent> agent) {
  end_recording(*capture);
  agent->cancel->store(true);
  emit_agent_state(emitter(app), "idle");
}

void agent_send_text(const AppContext& app, std::shared_ptr<Agent> agent, const std::string& text) {
  (void)app.emit(std::string(kTranscriptEvent), text);
  start_reply_thread(voice_reply_host(app, std::move(agent)), text);
}

void agent_reset(std::shared_ptr<Agent> agent) { forget_sessions(*agent); }

void agent_stop_capture(const AppContext& app, std::shared_ptr<Capture> capture, std::shared_ptr<Agent> agent) {
  stop_capture(*capture);
  agent->cancel->store(true);
  emit_agent_state(emitter(app), "idle");
}

// Whatever of the voice agent exists stops: the microphone, replies and speech, the transcription
// engine.
void agent_shutdown(const AppContext& app) {
  if (auto capture = app.state<Capture>()) stop_capture(*capture);
  if (auto agent = app.state<Agent>()) agent->cancel->store(true);
  emit_agent_state(emitter(app), "idle");
  if (auto engine = app.state<Engine>()) shutdown_engine(*engine);
  if (auto kokoro = kokoro_voice(app)) kokoro->unload();
}

Result<void> agent_set_hotkey(std::shared_ptr<GlobalShortcuts> shortcuts, std::optional<std::string> accelerator) {
  // At most one shortcut is ever registered. A refused one leaves the user's working hotkey in
  // place rather than none at all.
  if (!accelerator || trim_white_space(*accelerator).empty()) {
    shortcuts->unregister_all();
    return {};
  }
  auto parsed = parse_accelerator(*accelerator);
  if (!parsed) return fail("Invalid hotkey: " + parsed.error());
  if (auto registered = shortcuts->register_shortcut(*parsed); !registered)
    return fail("Couldn't register hotkey: " + registered.error());
  return {};
}

void agent_set_director_route(std::shared_ptr<Agent> agent, bool on) { agent->director_route.store(on); }

void agent_say(const AppContext& app, std::shared_ptr<Agent> agent, const std::string& text) {
  agent_say_task(voice_reply_host(app, std::move(agent)), text);
}

Result<std::string> agent_prepare(const AppContext& app, std::shared_ptr<Engine> engine) {
  if (!default_speech_model_ready(app.app_data_dir())) {
    if (auto started = start_model_download(download_host(app), kDefaultSpeechModel); !started)
      return fail(started.error());
    return std::string("downloading");
  }
  auto model = speech_model_path(app.app_data_dir());
  if (!model) return fail(model.error());
  if (auto ready = ensure_whisper_engine(*engine, *model); !ready) return fail(ready.error());
  return std::string("ready");
}

Result<SpeechModelList> agent_list_models(const AppContext& app) {
  auto listings = list_speech_models(app.app_data_dir());
  if (!listings) return fail(listings.error());
  return SpeechModelList{std::move(*listings)};
}

Result<void> agent_download_model(const AppContext& app, const std::string& id) {
  return start_model_download(download_host(app), id);
}

KokoroStatus agent_kokoro_status(const AppContext& app) {
  return {.downloaded = kokoro_model_files(app.app_data_dir())};
}

Result<void> agent_download_kokoro(const AppContext& app) { return start_kokoro_download(download_host(app)); }

Result<uint64_t> agent_delete_kokoro(const AppContext& app) {
  if (auto agent = app.state<Agent>()) agent->cancel->store(true);
  // Waits for a running synthesis, so no model file is deleted under it.
  if (auto kokoro = kokoro_voice(app)) kokoro->unload();
  return delete_kokoro_files(app.app_data_dir());
}

Result<void> agent_preview_voice(const AppContext& app, const std::string& voice, std::optional<double> speed) {
  return preview_voice(speech_output(app), app.state<Agent>(), voice, speed);
}

Result<void> agent_start_listening(const AppContext& app, std::shared_ptr<Capture> capture,
                                   std::shared_ptr<Agent> agent) {
  // Whatever is answered or spoken stops first: the user is about to talk.
  agent->cancel->store(true);
  auto engine = app.state<Engine>();
  ListeningHost host{.emit = emitter(app),
                     .capture = std::move(capture),
                     .audio = app.state<AudioLayer>(),
                     .speech_model = [&app]() -> std::optional<std::filesystem::path> {
                       if (!default_speech_model_ready(app.app_data_dir())) return std::nullopt;
                       auto path = speech_model_path(app.app_data_dir());
                       return path ? std::optional(*path) : std::nullopt;
                     },
                     .ensure_engine = [engine](const std::filesystem::path& model) -> Result<void> {
                       if (!engine) return fail("Engine is not running.");
                       return ensure_whisper_engine(*engine, model);
                     }};
  try {
    return agent_start_listening_task(host);
  } catch (const std::exception& e) {
    return fail(std::string("agent listen task failed: ") + e.what());
  }
}

Result<DirectorReply> agent_director_turn(const AppContext& app, std::shared_ptr<Agent> agent, DirectorInput input) {
  auto host = voice_reply_host(app, std::move(agent));
  auto reply = run_director_turn(host, input);
  // A failed turn has already shown "thinking"; left there, the bar would wait for ever (a missing
  // `claude`, for one). It ends the way a failed chat reply does. A cancelled turn was ended by
  // whoever cancelled it.
  if (!reply && reply.error() != kCancelledText) {
    host.emit(std::string(kErrorEvent), reply.error());
    emit_agent_state(host.emit, "error", reply.error());
  }
  return reply;
}

}  // namespace halvex::commands
