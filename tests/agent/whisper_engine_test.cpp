// The transcription engine's lifecycle against the stand-in `whisper-server`
// (tests/fixtures/fakebin/whisper-server), a real child on free loopback ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "agent/listening/engine.h"
#include "agent/listening/whisper_args.h"
#include "support/event_recorder.h"
#include "support/http_test.h"
#include "support/test_support.h"
#include "support/voice_stand_ins.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using nlohmann::json;

namespace {

// One engine with its own folder, ports and start log, so each test sees just the starts and
// phases it caused.
struct EngineRig {
  TempDir dir;
  EventRecorder events;
  std::filesystem::path model = dir / "models" / "ggml-base.en.bin";
  std::filesystem::path log = dir / "starts.log";
  std::shared_ptr<Engine> engine;
  // Declared after log because members are initialised in declaration order and this one reads
  // log. It has to be in place before a server starts, since the child inherits it.
  ScopedEnv log_env{"FAKE_WHISPER_LOG", log.string()};

  // Passing false leaves the program folder empty, which is how the missing-server failure is
  // produced.
  explicit EngineRig(bool with_program = true) {
    write_file(model, "model bytes");
    std::filesystem::create_directories(dir / "whisper-bin");
    if (with_program) std::filesystem::copy_file(fake_whisper_server(), dir / "whisper-bin" / "whisper-server");
    // Short waits keep the failing starts quick. Eight lock attempts 200 ms apart take at least
    // 1.4 s, and the readiness check gives up after 12 probes.
    EngineSettings settings{.port = free_port(),
                            .lock_port = free_port(),
                            .lock_attempts = 8,
                            .lock_interval = std::chrono::milliseconds(200),
                            .probes = 12,
                            .probe_timeout = std::chrono::milliseconds(800),
                            .probe_interval = std::chrono::milliseconds(100)};
    engine = std::make_shared<Engine>(events.emitter(), dir / "whisper-bin", settings);
  }
  ~EngineRig() { shutdown_engine(*engine); }

  std::vector<json> starts() const {
    std::vector<json> out;
    std::string text = read_file(log);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      out.push_back(json::parse(text.substr(start, nl - start)));
    return out;
  }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& e : events.events())
      if (e.name == "agent://engine-phase") out.push_back(e.payload.dump());
    return out;
  }
  // Builds the exact text of a phase event. The keys must stay in this order, and message is
  // present as null when there is nothing to say.
  static std::string phase(const std::string& name, std::optional<std::string> message = std::nullopt) {
    nlohmann::ordered_json p = {{"modelId", "base.en"}, {"phase", name}, {"message", nullptr}};
    if (message) p["message"] = *message;
    return p.dump();
  }
};

// A socket holding 127.0.0.1:port, as another copy of the application would.
struct PortHolder {
  int fd;
  explicit PortHolder(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Success needs both steps: bind takes the port and listen makes it accept connections. Tests
    // check bound first, since without the port they would prove nothing.
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  }
  bool bound = false;
  ~PortHolder() { ::close(fd); }
};

TEST(WhisperEngine, StartsTheServerWithItsArgumentsAndReportsReady) {
  EngineRig rig;
  ASSERT_TRUE(ensure_whisper_engine(*rig.engine, rig.model));
  EXPECT_TRUE(whisper_engine_running(*rig.engine));
  auto starts = rig.starts();
  ASSERT_EQ(starts.size(), 1u);
  // Repeats the cap of eight threads, because the expected command line depends on the machine's
  // processor count.
  unsigned cpus = std::min(std::thread::hardware_concurrency(), 8u);
  EXPECT_EQ(starts[0]["argv"], json({"-m", rig.model.string(), "--host", "127.0.0.1", "--port",
                                     std::to_string(rig.engine->settings.port), "-t", std::to_string(cpus)}));
  EXPECT_EQ(std::filesystem::path(starts[0]["cwd"].get<std::string>()), rig.dir / "whisper-bin");
  EXPECT_EQ(rig.phases(), (std::vector<std::string>{EngineRig::phase("loading"), EngineRig::phase("ready")}));
  // The lock port is held while the engine runs.
  EXPECT_TRUE(port_open(rig.engine->settings.lock_port));
  // A second call finds it running and reports nothing.
  ASSERT_TRUE(ensure_whisper_engine(*rig.engine, rig.model));
  // The counts are unchanged from the first call: still one start and still just loading and
  // ready.
  EXPECT_EQ(rig.starts().size(), 1u);
  EXPECT_EQ(rig.phases().size(), 2u);
}

TEST(WhisperEngine, TwoConcurrentStartsStartOneServer) {
  EngineRig rig;
  // The async policy puts each call on its own thread. With the default policy a call could be put
  // off until get(), and the two would then run one after the other.
  auto a = std::async(std::launch::async, [&] { return ensure_whisper_engine(*rig.engine, rig.model); });
  auto b = std::async(std::launch::async, [&] { return ensure_whisper_engine(*rig.engine, rig.model); });
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  EXPECT_EQ(rig.starts().size(), 1u);
}

TEST(WhisperEngine, AHeldLockPortMeansAnotherCopyRunsTheAgent) {
  EngineRig rig;
  PortHolder other(rig.engine->settings.lock_port);
  ASSERT_TRUE(other.bound);
  auto begun = std::chrono::steady_clock::now();
  auto started = ensure_whisper_engine(*rig.engine, rig.model);
  auto waited = std::chrono::steady_clock::now() - begun;
  const std::string text = "Another Halvex Desktop is already running its voice agent on this machine.";
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), text);
  // Eight attempts have seven pauses of 200 ms between them, so giving up takes at least 1400 ms.
  // A shorter wait would mean the lock wasn't retried.
  EXPECT_GE(waited, std::chrono::milliseconds(1400));
  // The lock is taken before the server is launched, so a refused start leaves no line in the log.
  EXPECT_TRUE(rig.starts().empty());
  EXPECT_EQ(rig.phases(), (std::vector<std::string>{EngineRig::phase("loading"), EngineRig::phase("error", text)}));
}

TEST(WhisperEngine, AForeignProgramAnswering404IsNeverTakenForTheEngine) {
  EngineRig rig;
  // The server is launched in this mode and answers its probes with 404, which must not count as
  // ready.
  ScopedEnv mode("FAKE_WHISPER_MODE", "404");
  auto started = ensure_whisper_engine(*rig.engine, rig.model);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Another process is holding http://127.0.0.1:" +
                                 std::to_string(rig.engine->settings.port) + " and isn't the transcription engine.");
  // The failed start leaves nothing behind: no child, no lock, and the next call starts anew.
  EXPECT_FALSE(whisper_engine_running(*rig.engine));
  EXPECT_FALSE(port_open(rig.engine->settings.lock_port));
  // Overrides the mode set above for the next launch, as a child reads the variable when it
  // starts.
  ScopedEnv serve("FAKE_WHISPER_MODE", "serve");
  ASSERT_TRUE(ensure_whisper_engine(*rig.engine, rig.model));
  // The refused launch was logged as well, so the successful one is the second.
  EXPECT_EQ(rig.starts().size(), 2u);
}

TEST(WhisperEngine, StartFailuresCarryTheirTexts) {
  struct Case {
    std::string mode;
    bool program;
    bool model;
    // A function instead of a fixed string, because some texts contain paths in a temporary folder
    // that doesn't exist until the loop builds the rig.
    std::function<std::string(const EngineRig&)> text;
  };
  std::vector<Case> cases = {
      {"silent", true, true,
       [](const EngineRig&) { return std::string("whisper-server did not become ready in time."); }},
      {"exit", true, true, [](const EngineRig&) { return std::string("whisper-server exited during startup."); }},
      {"serve", false, true,
       [](const EngineRig& r) { return engine_not_found_text(r.dir / "whisper-bin" / "whisper-server"); }},
      {"serve", true, false, [](const EngineRig& r) { return "Model file not found: " + r.model.string(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EngineRig rig(c.program);
    // The rig's constructor writes the model file, so the missing-model case has to remove it
    // afterwards.
    if (!c.model) std::filesystem::remove(rig.model);
    ScopedEnv mode("FAKE_WHISPER_MODE", c.mode);
    auto started = ensure_whisper_engine(*rig.engine, rig.model);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.text(rig));
    EXPECT_FALSE(whisper_engine_running(*rig.engine));
    EXPECT_FALSE(port_open(rig.engine->settings.lock_port));
    // The page is told the same text that the caller gets, as the last phase event.
    EXPECT_EQ(rig.phases().back(), EngineRig::phase("error", c.text(rig)));
  }
}

TEST(WhisperEngine, AServerThatDiedIsStartedAgain) {
  EngineRig rig;
  ScopedEnv mode("FAKE_WHISPER_MODE", "die-after-ready");
  ASSERT_TRUE(ensure_whisper_engine(*rig.engine, rig.model));
  // The server ends by itself some time after it was ready, so its end has to be polled for. The
  // engine must notice this without being told, or the next call would take it for running.
  ASSERT_TRUE(eventually([&] { return !whisper_engine_running(*rig.engine); }));
  ScopedEnv serve("FAKE_WHISPER_MODE", "serve");
  ASSERT_TRUE(ensure_whisper_engine(*rig.engine, rig.model));
  EXPECT_EQ(rig.starts().size(), 2u);
  EXPECT_TRUE(whisper_engine_running(*rig.engine));
}

TEST(WhisperEngine, ShutdownStopsTheServerAndReleasesTheLock) {
  EngineRig rig;
  ASSERT_TRUE(ensure_whisper_engine(*rig.engine, rig.model));
  // Read before the shutdown, while the start log has one entry.
  int pid = rig.starts().at(0)["pid"].get<int>();
  shutdown_engine(*rig.engine);
  EXPECT_FALSE(whisper_engine_running(*rig.engine));
  // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended but
  // wasn't waited for would still be found, so this also shows that it was reaped.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_FALSE(port_open(rig.engine->settings.lock_port));
  EXPECT_FALSE(port_open(rig.engine->settings.port));
  // Shutdown isn't final: the same engine can take the lock and launch a server again.
  ASSERT_TRUE(ensure_whisper_engine(*rig.engine, rig.model));
  EXPECT_EQ(rig.starts().size(), 2u);
}

// Below the cap the processor count is used as it is, and an unknown count falls back to four.
TEST(WhisperEngine, ThreadCountIsCappedAtEight) {
  EXPECT_EQ(whisper_thread_count(16u), 8u);
  EXPECT_EQ(whisper_thread_count(2u), 2u);
  EXPECT_EQ(whisper_thread_count(8u), 8u);
  EXPECT_EQ(whisper_thread_count(std::nullopt), 4u);
}

}  // namespace
