#include "lib/setup_app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include "../support/fake_voice.h"
#include "../support/http_test.h"
#include "../support/test_support.h"
#include "agent/agent_state.h"
#include "agent/listening/capture.h"
#include "agent/listening/engine.h"
#include "agent/speech/voice_engine.h"
#include "halvexos/sidecar.h"
#include "lib/dispatcher.h"
#include "lib/exit_steps.h"
#include "recording_responder.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::halvexos;
using namespace halvex::model_proxy;
using namespace halvex::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

Call run(const AppContext& app, const std::string& name) {
  Call call(name, json::object());
  EXPECT_TRUE(dispatch_command(app, call.request));
  EXPECT_TRUE(call.responder->wait());
  return call;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

ChildProcess sleeper() {
  SpawnOptions o;
  o.argv = {"/bin/sleep", "30"};
  return std::move(*spawn_process(o));
}

// The shared voice application stand-in, installed, with its starts counted once any launch in
// flight had a moment to record itself.
struct FakeVoiceApp {
  FakeVoice fake;
  FakeVoiceApp() { fake.install_now(); }
  size_t launches() {
    std::this_thread::sleep_for(200ms);
    return log_lines(fake.app_log).size();
  }
};

}  // namespace

TEST(SetupApp, RegistersEveryStateAndAnswersTheSidecarCommands) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv c("XDG_CONFIG_HOME", (home / "config").string());
  ScopedEnv d("XDG_DATA_HOME", (home / "data").string());
  StatusServer outside(204);
  ScopedEnv s("services__halvexos__http__0", " " + outside.url() + "// ");
  auto app = headless_app();
  std::string err = capture_stderr([&] { setup_app(app, std::nullopt); });
  EXPECT_EQ(err, "");  // no proxy reserved: nothing is said about it

  for (bool registered :
       {app.state<SidecarState>() != nullptr, app.state<Engine>() != nullptr, app.state<Capture>() != nullptr,
        app.state<Agent>() != nullptr, app.state<VoiceEngine>() != nullptr})
    EXPECT_TRUE(registered);
  EXPECT_EQ(run(app, "halvexos_url").responder->value, json(outside.url()));
  EXPECT_EQ(run(app, "halvexos_token").responder->value, json(""));
  EXPECT_EQ(run(app, "halvexos_resolve_live").responder->value, json(outside.url()));
}

TEST(SetupApp, SidecarCommandsNeedTheirState) {
  auto app = headless_app();
  for (const char* name : {"halvexos_url", "halvexos_token", "halvexos_resolve_live"})
    EXPECT_EQ(run(app, name).responder->error, std::string("state not managed for field `state` on command `") + name +
                                                   "`. You must call `.manage()` before using this command");
}

TEST(SetupApp, VoiceStatesStartIdleWithTheirDefaults) {
  auto app = headless_app();
  register_voice_states(app);
  auto agent = app.state<Agent>();
  ASSERT_TRUE(agent);
  const AgentConfig& config = agent->config;
  EXPECT_FALSE(config.enabled);
  EXPECT_EQ(config.guidance,
            "You are Halvex, a friendly, concise voice assistant. Replies are spoken aloud, so keep them short and "
            "conversational — a sentence or two, no markdown, no lists, no code blocks unless explicitly asked. Get "
            "to the point.");
  EXPECT_EQ(config.model, "haiku");
  EXPECT_TRUE(config.speak_replies);
  EXPECT_EQ(config.voice, "af_heart");
  EXPECT_EQ(config.speed, 1.0f);
  EXPECT_EQ(config.listen_mode, "toggle");
  EXPECT_EQ(config.vad_sensitivity, 0.6f);
  EXPECT_EQ(config.stt_provider, "local");
  EXPECT_EQ(config.groq_api_key, "");
  EXPECT_FALSE(*agent->cancel);
  EXPECT_FALSE(agent->reply_session || agent->director_session || agent->reply_busy || agent->director_route);

  auto capture = app.state<Capture>();
  ASSERT_TRUE(capture);
  const MicSettings& mic = *capture->settings;
  EXPECT_EQ(mic.language, "en");
  EXPECT_EQ(mic.stt_provider, "local");
  EXPECT_FALSE(mic.preferred_device);
  EXPECT_EQ(mic.vad_sensitivity, 0.6f);
  EXPECT_EQ(mic.silence_hangover_ms, 700);
  EXPECT_EQ(mic.listen_mode, 1);
  EXPECT_EQ(mic.sample_rate, 16000);
  EXPECT_FALSE(mic.active || mic.recording || mic.transcribing || mic.stream_error);
  EXPECT_FALSE(capture->running);

  auto engine = app.state<Engine>();
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->server_dir, whisper_server_folder(app.resource_dir()));
  EXPECT_FALSE(engine->server || engine->model);
  EXPECT_EQ(engine->lock_fd, -1);
  auto voice = app.state<VoiceEngine>();
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->espeak_dir, (app.resource_dir() / "espeak").string());
  // The neural voice is installed but loads nothing until it speaks.
  ASSERT_TRUE(voice->neural_voice());
  EXPECT_FALSE(voice->neural_voice()->available());
}

// The program shipped beside the application wins; a development build falls back to its own.
TEST(SetupApp, TheSpeechEngineIsTheShippedOneElseTheBuildsOwn) {
  TempDir dir;
  const fs::path resources = dir / "resources";
  const fs::path built = dir / "build" / "whisper-bin";
  const fs::path shipped = resources / "whisper-bin";
  EXPECT_EQ(whisper_server_folder(resources, built), shipped);  // neither: the start names the shipped place

  write_file(built / "whisper-server", "built");
  EXPECT_EQ(whisper_server_folder(resources, built), built);
  // An empty whisper-bin folder, as an install without the engine leaves it, is passed over.
  fs::create_directories(shipped);
  EXPECT_EQ(whisper_server_folder(resources, built), built);

  write_file(shipped / "whisper-server", "shipped");
  EXPECT_EQ(whisper_server_folder(resources, built), shipped);
}

TEST(SetupApp, TheRelaunchFlagIsConsumedOnce) {
  TempDir config;
  FakeVoiceApp voice;
  relaunch_voice_app_if_flagged(config.path());
  EXPECT_EQ(voice.launches(), 0u);

  write_file(config / "voice-relaunch-after-update.flag", "");
  relaunch_voice_app_if_flagged(config.path());
  EXPECT_FALSE(fs::exists(config / "voice-relaunch-after-update.flag"));
  EXPECT_EQ(voice.launches(), 1u);
  EXPECT_EQ(log_lines(voice.fake.app_log).at(0), "args=--background cwd=" + voice.fake.exe.parent_path().string());
  relaunch_voice_app_if_flagged(config.path());
  EXPECT_EQ(voice.launches(), 1u);

  // A flag that cannot be deleted starts the application in this run and in the next.
  fs::create_directories(config / "voice-relaunch-after-update.flag" / "keep");
  relaunch_voice_app_if_flagged(config.path());
  relaunch_voice_app_if_flagged(config.path());
  EXPECT_EQ(voice.launches(), 3u);

  relaunch_voice_app_if_flagged(std::nullopt);
  EXPECT_EQ(voice.launches(), 3u);
}

TEST(SetupApp, AMissingVoiceApplicationIsPassedOverSilently) {
  TempDir config;
  ScopedEnv env("HALVEX_VOICE_EXE", (config / "nowhere").string());
  write_file(config / "voice-relaunch-after-update.flag", "");
  EXPECT_EQ(capture_stderr([&] { relaunch_voice_app_if_flagged(config.path()); }), "");
  EXPECT_FALSE(fs::exists(config / "voice-relaunch-after-update.flag"));
}

TEST(SetupApp, AProxyPortThatWasNeverReservedIsClosed) {
  auto app = headless_app();
  ProxyReservation stray;
  stray.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stray.url = "http://127.0.0.1:1";
  int fd = stray.listener;
  std::string err = capture_stderr([&] { serve_reserved_proxy(app, stray); });
  EXPECT_EQ(err, "[model_proxy] not serving: proxy port was never reserved\n");
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// The exit steps run in order: the sidecar is gone before the capture stops, and the engine still
// runs when the capture stops. Without a sidecar state the later steps still run.
TEST(ExitSteps, RunInOrderAndSkipWhatIsNotThere) {
  for (bool with_sidecar : {true, false}) {
    SCOPED_TRACE(with_sidecar ? "with sidecar" : "without sidecar");
    auto app = headless_app();
    pid_t sidecar_pid = -1;
    if (with_sidecar) {
      auto sidecar = std::make_shared<SidecarState>();
      sidecar->url = "http://127.0.0.1:5280";
      ChildProcess child = sleeper();
      sidecar_pid = child.pid();
      *sidecar->child.lock() = std::move(child);
      app.manage<SidecarState>(sidecar);
    }
    auto engine = std::make_shared<Engine>(nullptr, "/nowhere");
    engine->server = sleeper();
    pid_t engine_pid = engine->server->pid();
    engine->lock_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int lock_fd = engine->lock_fd;
    engine->model = "base.en";
    app.manage<Engine>(engine);

    auto settings = std::make_shared<MicSettings>();
    settings->active = settings->recording = true;
    auto capture = std::make_shared<Capture>(nullptr, settings, std::make_shared<UtteranceChannel>());
    std::atomic<bool> sidecar_gone_at_stop{false}, engine_alive_at_stop{false};
    auto running = std::make_unique<RunningCapture>();
    auto* r = running.get();
    running->capture_thread = std::thread([&, r] {
      while (!r->stop) std::this_thread::sleep_for(5ms);
      sidecar_gone_at_stop = sidecar_pid < 0 || process_gone(sidecar_pid);
      engine_alive_at_stop = !process_gone(engine_pid);
    });
    running->segmenter_thread = std::thread([r] {
      while (!r->stop) std::this_thread::sleep_for(5ms);
    });
    capture->running = std::move(running);
    app.manage<Capture>(capture);

    run_exit_steps(app);

    if (with_sidecar) {
      EXPECT_TRUE(process_gone(sidecar_pid));
      EXPECT_FALSE(*app.state<SidecarState>()->child.lock());
    }
    EXPECT_TRUE(sidecar_gone_at_stop);
    EXPECT_TRUE(engine_alive_at_stop);
    EXPECT_FALSE(capture->running);
    EXPECT_FALSE(settings->active || settings->recording);
    EXPECT_TRUE(process_gone(engine_pid));
    EXPECT_FALSE(engine->server);
    EXPECT_EQ(engine->lock_fd, -1);
    EXPECT_EQ(::fcntl(lock_fd, F_GETFD), -1);
  }
}

TEST(ExitSteps, NothingRegisteredIsNothingToDo) {
  auto app = headless_app();
  run_exit_steps(app);
  EXPECT_FALSE(app.state<SidecarState>());
}
