/*
 * Drives the voice agent's commands by name through the dispatcher, as a caller outside would,
 * with a headless application and no microphone. VoiceApp registers the agent and the capture with
 * the application and keeps its own pointers to both, so a test can prepare their state, run a
 * command and look at the outcome. That outcome has three parts: the reply with its value or
 * error, the events recorded on the way, and the changed flags or settings. Events add up over a
 * test, so counts cover all commands run so far.
 */
#include <gtest/gtest.h>

#include "agent/agent_state.h"
#include "agent/listening/capture.h"
#include "cli/claude_cli.h"
#include "framework/core/global_shortcut.h"
#include "lib/dispatcher.h"
#include "recording_responder.h"
#include "support/event_recorder.h"
#include "support/test_support.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;

namespace {

struct VoiceApp {
  // Declared before app, which keeps a pointer to it and so must be destroyed first.
  EventRecorder events;
  AppContext app = headless_app(&events);
  std::shared_ptr<Agent> agent = std::make_shared<Agent>();
  std::shared_ptr<Capture> capture =
      std::make_shared<Capture>(nullptr, std::make_shared<MicSettings>(), std::make_shared<UtteranceChannel>());
  VoiceApp() {
    app.manage(agent);
    app.manage(capture);
  }
  // Sends one command and blocks until it has answered, so a test can check flags and events right
  // after it. The expectations report an unknown command or a missing answer, but let the test go
  // on.
  Call run(const std::string& name, json args = json::object()) {
    Call call(name, std::move(args));
    EXPECT_TRUE(dispatch_command(app, call.request));
    EXPECT_TRUE(call.responder->wait());
    return call;
  }
  std::string config_text() { return run("agent_get_config").responder->value->dump(); }
};

// The three fields without a default. Tests copy this and change the copy.
const json kRequired = {{"enabled", true}, {"guidance", "g"}, {"model", "m"}};

}  // namespace

TEST(AgentCommands, TheConfigRoundTripsWithTheDefaultsFilledIn) {
  VoiceApp v;
  auto set = v.run("agent_set_config", {{"config", kRequired}});
  // Success is an explicit JSON null, and the error is printed if there was one instead.
  EXPECT_EQ(set.responder->value, json(nullptr)) << set.responder->error.value_or("");
  // Compared as text, which also fixes the order of the keys and the form of the numbers, such as
  // 1.0 for the speed.
  EXPECT_EQ(v.config_text(),
            R"({"enabled":true,"guidance":"g","model":"m","speakReplies":true,"voice":"af_heart","speed":1.0,)"
            R"("listenMode":"toggle","vadSensitivity":0.6,"sttProvider":"local","groqApiKey":""})");
}

TEST(AgentCommands, ABadConfigChangesNothing) {
  VoiceApp v;
  // Taken before the bad input, so the last check does not depend on what the defaults are.
  std::string before = v.config_text();
  json without_model = kRequired;
  without_model.erase("model");
  // A missing field, a field of the wrong type, and no config argument at all; each has its own
  // wording.
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {{{"config", without_model}}, "invalid args `config` for command `agent_set_config`: missing field `model`"},
      {{{"config", {{"enabled", true}, {"guidance", "g"}, {"model", "m"}, {"speed", "fast"}}}},
       "invalid args `config` for command `agent_set_config`: invalid type: string \"fast\", expected f32"},
      {json::object(),
       "invalid args `config` for command `agent_set_config`: command agent_set_config missing required key config"},
  };
  for (const auto& c : cases) EXPECT_EQ(v.run("agent_set_config", c.args).responder->error, c.error);
  EXPECT_EQ(v.config_text(), before);
}

TEST(AgentCommands, TheConfigReachesTheMicrophoneSettings) {
  VoiceApp v;
  // push_to_talk is 0, toggle 1 and continuous 2. Names are matched by case, so "Continuous" is
  // unknown and falls back to 1.
  struct Case {
    const char* mode;
    int number;
  } cases[] = {{"continuous", 2}, {"push_to_talk", 0}, {"Continuous", 1}, {"toggle", 1}};
  for (const auto& c : cases) {
    json config = kRequired;
    config.update({{"listenMode", c.mode}, {"sttProvider", "groq"}, {"groqApiKey", "gsk_1"}, {"vadSensitivity", 0.25}});
    ASSERT_FALSE(v.run("agent_set_config", {{"config", config}}).responder->error);
    // The settings are shared under this mutex. It is released at the end of each round, before
    // the next command runs.
    std::lock_guard g(v.capture->settings->mutex);
    EXPECT_EQ(v.capture->settings->listen_mode, c.number) << c.mode;
    EXPECT_EQ(v.capture->settings->stt_provider, "groq");
    EXPECT_EQ(v.capture->settings->groq_api_key, "gsk_1");
    // 0.25 is exact in binary, so comparing the floats for equality is sound.
    EXPECT_EQ(v.capture->settings->vad_sensitivity, 0.25f);
    // The config has no key for this value, so it stays the same in each round.
    EXPECT_EQ(v.capture->settings->silence_hangover_ms, 700);
  }
}

TEST(AgentCommands, ABlankTypedMessageIsShownAndGoesNoFurther) {
  VoiceApp v;
  // Even with the director route on, a blank message must not start a turn.
  v.agent->director_route = true;
  EXPECT_EQ(v.run("agent_send_text", {{"text", "   "}}).responder->value, json(nullptr));
  auto all = v.events.events();
  // The text is echoed unchanged, blanks included, and the state then returns to idle. A third
  // event would mean that the message went on.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name + " " + all[0].payload.dump(), R"(agent://stt-final "   ")");
  EXPECT_EQ(all[1].name + " " + all[1].payload.dump(), R"(agent://state {"state":"idle","detail":null})");
}

TEST(AgentCommands, TheControlsSetTheirFlags) {
  VoiceApp v;
  {
    std::lock_guard g(v.capture->settings->mutex);
    v.capture->settings->active = v.capture->settings->recording = true;
  }
  v.run("agent_stop_listening");
  // Stopping ends the recording but leaves the capture active, unlike agent_stop_capture further
  // down.
  EXPECT_FALSE(v.capture->settings->recording);
  EXPECT_TRUE(v.capture->settings->active);
  EXPECT_TRUE(v.events.events().empty());

  v.run("agent_cancel");
  EXPECT_TRUE(*v.agent->cancel);
  ASSERT_EQ(v.events.events().size(), 1u);
  EXPECT_EQ(v.events.events()[0].payload.dump(), R"({"state":"idle","detail":null})");

  // Both sessions are filled first, so the reset has something to clear in each.
  set_reply_session(*v.agent, "s1");
  v.agent->director_session = "d1";
  v.run("agent_reset");
  EXPECT_FALSE(reply_session(*v.agent));
  EXPECT_FALSE(v.agent->director_session);

  v.run("agent_set_director_route", {{"on", true}});
  EXPECT_TRUE(v.agent->director_route);
  v.run("agent_set_director_route", {{"on", false}});
  EXPECT_FALSE(v.agent->director_route);

  // agent_cancel has left this flag set. Without clearing it here and again before agent_shutdown,
  // the checks would pass even if the commands did nothing.
  v.agent->cancel->store(false);
  v.run("agent_stop_capture");
  EXPECT_TRUE(*v.agent->cancel);
  EXPECT_FALSE(v.capture->settings->active);
  v.agent->cancel->store(false);
  v.run("agent_shutdown");
  EXPECT_TRUE(*v.agent->cancel);
  // One event came from agent_cancel, so the commands after it added two.
  EXPECT_EQ(v.events.events().size(), 3u);
}

namespace {

// The desktop's shortcut layer as the command sees it: what is held, and a refusal on demand.
struct HeldShortcut final : GlobalShortcuts {
  // Keeps only the key, not the modifiers.
  std::optional<uint32_t> held;
  std::optional<std::string> refusal;
  void unregister_all() override { held.reset(); }
  Result<void> register_shortcut(const Accelerator& accelerator) override {
    // Returns before held is touched, so a refused request leaves the old key as it was.
    if (refusal) return fail(*refusal);
    held = accelerator.keysym;
    return {};
  }
};

}  // namespace

TEST(AgentCommands, ARefusedHotkeyLeavesTheWorkingOneInPlace) {
  VoiceApp v;
  auto shortcuts = std::make_shared<HeldShortcut>();
  // The type is named so that the object is registered under the interface the command looks for,
  // not under HeldShortcut.
  v.app.manage<GlobalShortcuts>(shortcuts);
  auto set = [&](json accelerator) { return v.run("agent_set_hotkey", {{"accelerator", accelerator}}); };
  EXPECT_EQ(set("CommandOrControl+Alt+K").responder->value, json(nullptr));
  // The capital K in the text becomes the keysym of the lower-case letter.
  EXPECT_EQ(shortcuts->held, uint32_t{'k'});

  auto unreadable = set("Ctrl+Bogus+");
  EXPECT_EQ(unreadable.responder->error, "Invalid hotkey: unknown modifier `Bogus`");
  EXPECT_EQ(shortcuts->held, uint32_t{'k'});

  // If the command released the old key before asking for the new one, held would be empty
  // afterwards, because the fake would refuse to take the old one back as well.
  shortcuts->refusal = "another program already uses that key combination";
  auto refused = set("Ctrl+Alt+J");
  EXPECT_EQ(refused.responder->error, "Couldn't register hotkey: another program already uses that key combination");
  EXPECT_EQ(shortcuts->held, uint32_t{'k'});

  shortcuts->refusal.reset();
  EXPECT_EQ(set("Shift+1").responder->value, json(nullptr));
  EXPECT_EQ(shortcuts->held, uint32_t{'1'});
  // A null accelerator removes the hotkey and is no error.
  EXPECT_EQ(set(nullptr).responder->value, json(nullptr));
  EXPECT_FALSE(shortcuts->held);
}

TEST(AgentCommands, ADirectorTurnNamesWhatItsInputLacks) {
  VoiceApp v;
  // The first missing field is reported: workspace when the input is empty, then path once the
  // workspace has a name. Neither row has a userText, and neither error mentions it.
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {{{"input", json::object()}},
       "invalid args `input` for command `agent_director_turn`: missing field `workspace`"},
      {{{"input", {{"workspace", {{"name", "shop"}}}}}},
       "invalid args `input` for command `agent_director_turn`: missing field `path`"},
  };
  for (const auto& c : cases) EXPECT_EQ(v.run("agent_director_turn", c.args).responder->error, c.error);
  // Nothing ran: no state was reported.
  EXPECT_TRUE(v.events.events().empty());
}

TEST(AgentCommands, ADirectorTurnWithoutTheCliEndsInAnErrorAtOnce) {
  VoiceApp v;
  TempDir empty;
  // Both ways to the program are closed: no explicit path, and a PATH with only an empty folder.
  ScopedEnv bin("HALVEX_CLAUDE_BIN", std::nullopt);
  ScopedEnv path("PATH", empty.path().string());
  const std::string missing(cli::kClaudeNotFound);
  auto turn = v.run("agent_director_turn",
                    {{"input", {{"userText", "open two panes"}, {"workspace", {{"name", "shop"}, {"path", "/tmp"}}}}}});
  EXPECT_EQ(turn.responder->error, missing);
  std::vector<std::string> seen;
  for (const auto& e : v.events.events()) seen.push_back(e.name + " " + e.payload.dump());
  // The order matters to a listener: the turn first shows as thinking, then the error is
  // announced, and the state ends in error with the same text as its detail.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(agent://state {"state":"thinking","detail":null})",
                      "agent://error " + json(missing).dump(),
                      R"(agent://state {"state":"error","detail":)" + json(missing).dump() + "}",
                  }));
}

TEST(AgentCommands, ACancelledDirectorTurnReportsNoError) {
  VoiceApp v;
  // Set before the turn starts, so the turn must respect an earlier cancel instead of clearing it.
  // It ends before even the thinking state is reported.
  v.agent->cancel->store(true);
  auto turn = v.run("agent_director_turn", {{"input", {{"workspace", {{"name", "shop"}, {"path", "/tmp"}}}}}});
  EXPECT_EQ(turn.responder->error, "cancelled");
  EXPECT_TRUE(v.events.events().empty());
}
