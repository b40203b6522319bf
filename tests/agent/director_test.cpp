// Director turns: the prompt built from the board's picture, the decision read out of the
// reply, and whole turns against the stand-in `claude` (tests/fixtures/fakebin/claude).
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/chat/director.h"
#include "support/event_recorder.h"
#include "support/test_support.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using nlohmann::json;

namespace {

// Checks three stages of a director turn: the prompt built from an input, the decision parsed out
// of a reply, and whole turns run against a scripted program. Each turn test makes a Turn, which
// owns the temporary directory, the agent, the recorded events and the spoken texts. A script
// written by scenario(), or a scenario name, goes into FAKE_CLAUDE_SCENARIO, which has to stay set
// while run_director_turn() runs. Afterwards the tests compare the returned reply, the event list
// and, where a log directory was set, the logged call. Session and cancel state live in the agent,
// so consecutive turns on one Turn influence each other.
const std::string kFakeClaude = HALVEX_FIXTURES_DIR "/fakebin/claude";

// A read that fails is recorded without ending the test, and the caller goes on with a default
// input. The error is asked for only when the read failed.
DirectorInput input_of(const json& value) {
  auto read = json_read<DirectorInput>(value);
  EXPECT_TRUE(read) << (read ? "" : read.error());
  return read ? *read : DirectorInput{};
}

// dump() escapes line breaks inside the text, so the result stays a single line, as the line-based
// scenario file needs. The session id is the one a following turn is expected to hand to --resume.
std::string result_line(const std::string& text) {
  return json{{"type", "result"}, {"result", text}, {"session_id", "dir-sess"}}.dump();
}

// host() captures this object by pointer, so a Turn must stay in place and outlive each host made
// from it.
struct Turn {
  TempDir dir;
  EventRecorder events;
  std::shared_ptr<Agent> agent = std::make_shared<Agent>();
  cli::Environment env{{{"HALVEX_CLAUDE_BIN", kFakeClaude}}};
  std::vector<std::string> spoken;

  // The guidance is set to a sentence that would show up in the logged stdin if the agent's
  // configuration leaked into the prompt. Only the two fields are changed on a snapshot, which is
  // then stored back whole.
  Turn(bool speak = false) {
    AgentConfig config = snapshot_agent_config(*agent);
    config.speak_replies = speak;
    config.guidance = "never part of a director prompt";
    store_agent_config(*agent, config);
  }

  // The speak function keeps the text alone and reports success at once, so the order of entries
  // in spoken is the order of the calls. The work directory is only named here, not created.
  ReplyHost host() {
    SpeakFn speak = [this](const std::string& text, const std::string&, float, const CancelFlag&) -> Result<void> {
      spoken.push_back(text);
      return {};
    };
    return {.emit = events.emitter(), .agent = agent, .speak = speak, .work_dir = dir / "config", .env = env};
  }

  // Writes one step per line. The counter goes up before use, so the first file is scenario-1 and
  // a later script never overwrites an earlier one of the same Turn.
  std::filesystem::path scenario(const std::vector<std::string>& steps) {
    std::string text;
    for (const auto& s : steps) text += s + "\n";
    auto path = dir / ("scenario-" + std::to_string(++count_));
    write_file(path, text);
    return path;
  }

  std::vector<std::string> seen() const {
    std::vector<std::string> out;
    for (const auto& e : events.events()) out.push_back(e.name + " " + e.payload.dump());
    return out;
  }

  // Each turn needs a log directory of its own, because two calls logged in one place would fail
  // the count. With no call it returns a null value instead of indexing an empty vector.
  json only_call(const std::filesystem::path& log) const {
    std::vector<json> calls;
    for (const auto& entry : std::filesystem::directory_iterator(log))
      if (entry.path().extension() == ".json") calls.push_back(json::parse(read_file(entry.path())));
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? json() : calls[0];
  }

 private:
  int count_ = 0;
};

// Chosen to hit the formatting rules together: a busy terminal whose status says idle, one with
// neither busy nor status, padding around the message and the branch, and a result with a CRLF and
// outer whitespace.
const json kBoard = {
    {"userText", "  status?  "},
    {"workspace",
     {{"name", "shop"},
      {"path", "/w/shop"},
      {"branch", " main "},
      {"terminals",
       {{{"handle", "api"}, {"name", "API"}, {"busy", true}, {"status", "idle"}},
        {{"handle", "web"}, {"name", "Web"}}}}}},
    {"missions", {{{"label", "Fix login"}, {"status", "done"}, {"result", " ok\r\nall green \n"}}}},
};

}  // namespace

TEST(DirectorPrompt, LaysOutTheBoardMissionsAndMessage) {
  struct Case {
    const char* name;
    json input;
    std::string expected;
  };
  // In the first case " ok\r\nall green \n" becomes the lines "ok" and "all green", each indented
  // by four spaces, with no carriage return left. In the second the branch is only spaces, so its
  // parentheses disappear as well.
  const Case cases[] = {
      {"busy panes read as working, a pane without status ends after the dash", kBoard,
       "WORKSPACE: \"shop\" at /w/shop (branch main)\nOpen terminals: api [API] — working; web [Web] — \n"
       "MISSIONS:\n- \"Fix login\" — done\n  results:\n    ok\n    all green\n\n\nUSER MESSAGE:\nstatus?"},
      {"an empty board and nothing to say",
       {{"workspace", {{"name", "a"}, {"path", "/a"}, {"branch", "   "}}}},
       "WORKSPACE: \"a\" at /a\nOpen terminals: none yet.\nMISSIONS: none running.\n\n"},
      {"a blank result adds no results block, observations follow the missions",
       {{"workspace", {{"name", "a"}, {"path", "/a"}}},
        {"missions", {{{"label", "L"}, {"status", "running"}, {"result", " \n "}}}},
        {"observations", {{"read", "x"}}}},
       "WORKSPACE: \"a\" at /a\nOpen terminals: none yet.\nMISSIONS:\n- \"L\" — running\n\n"
       "OBSERVATIONS (results of your last actions):\n{\n  \"read\": \"x\"\n}"},
      {"a user message wins over observations",
       {{"workspace", {{"name", "a"}, {"path", "/a"}}}, {"userText", "go"}, {"observations", 1}},
       "WORKSPACE: \"a\" at /a\nOpen terminals: none yet.\nMISSIONS: none running.\n\nUSER MESSAGE:\ngo"},
  };
  // Passing false asks for a later turn's prompt, which leaves out the instructions and makes an
  // exact comparison practical.
  for (const auto& c : cases) EXPECT_EQ(director_prompt(input_of(c.input), false), c.expected) << c.name;
}

TEST(DirectorPrompt, TheFirstTurnOpensWithTheDirectorsInstructions) {
  auto input = input_of(kBoard);
  std::string first = director_prompt(input, true);
  std::string later = director_prompt(input, false);
  // The director's instructions, then a blank line, then what every turn says.
  ASSERT_TRUE(first.ends_with("\n\n" + later));
  // Removes the later prompt and the two line breaks before it. The subtraction cannot wrap
  // around, because the assertion above has already proved that ending.
  std::string_view text = std::string_view(first).substr(0, first.size() - later.size() - 2);
  EXPECT_TRUE(
      text.starts_with("You are Halvex, a voice DIRECTOR for a software workspace, and the user is the CEO — "
                       "you are their executive."));
  // Only key phrases are looked for, so the wording between them may change, but each of these has
  // to survive an edit of the instructions.
  for (const char* part :
       {"Reply with ONLY a single JSON object — no prose, no markdown, no code fences:", "HOW WORK RUNS (important)",
        "ACTIONS", "WHAT TO DO with each message:", "LAYOUT", "SPEAKING", "\"open_terminal\"", "\"prompt_terminal\"",
        "\"read_terminal\"", "\"close_terminal\"", "\"main-left\"", "\"main-top\"", "\"grid\"", "\"columns\"",
        "\"rows\"", "On it — I'll ping you when it's done.", "The app handles the rest."})
    EXPECT_NE(text.find(part), std::string_view::npos) << part;
  // The reply template lists its keys in this order.
  size_t say = text.find("\"say\":"), actions = text.find("\"actions\":"), label = text.find("\"missionLabel\":"),
         layout = text.find("\"layout\":"), done = text.find("\"done\": true");
  EXPECT_TRUE(say < actions && actions < label && label < layout && layout < done);
}

TEST(DirectorInput, MissingKeysAreNamed) {
  struct Case {
    json input;
    const char* error;
  };
  // The error gives just the innermost key, without the path to it: a workspace lacking its path
  // reports `path`, and a mission lacking its status reports `status`.
  const Case cases[] = {
      {json::object(), "missing field `workspace`"},
      {{{"workspace", {{"name", "a"}}}}, "missing field `path`"},
      {{{"workspace", {{"name", "a"}, {"path", "/a"}, {"terminals", {{{"handle", "x"}}}}}}}, "missing field `name`"},
      {{{"workspace", {{"name", "a"}, {"path", "/a"}}}, {"missions", {{{"label", "x"}}}}}, "missing field `status`"},
  };
  for (const auto& c : cases) {
    auto read = json_read<DirectorInput>(c.input);
    ASSERT_FALSE(read) << c.input.dump();
    EXPECT_EQ(read.error(), c.error);
  }
  // A null userText counts as absent, and the unknown key x is ignored rather than rejected.
  auto read =
      json_read<DirectorInput>({{"workspace", {{"name", "a"}, {"path", "/a"}}}, {"userText", nullptr}, {"x", 1}});
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->user_text);
}

TEST(DirectorReply, TheFirstBalancedObjectIsTheDecision) {
  struct Case {
    std::string reply;
    std::string expected;
  };
  // A brace inside a string does not close the object, and an escaped quote does not end the
  // string. Without a balanced object, or when the first one is not valid JSON, the whole reply
  // becomes the say text; a later valid object is not tried. Values of the wrong type fall back:
  // "done":"yes" gives true and an actions object gives an empty list. A blank say becomes null,
  // while missionLabel keeps its spaces.
  const Case cases[] = {
      {R"(Sure {"say":"On it } really","actions":[{"op":"open_terminal"}],"done":"yes"} ok)",
       R"({"say":"On it } really","actions":[{"op":"open_terminal"}],"layout":null,"missionLabel":null,"done":true})"},
      {"All good.", R"({"say":"All good.","actions":[],"layout":null,"missionLabel":null,"done":true})"},
      {R"(x {"say": "a")", R"({"say":"x {\"say\": \"a\"","actions":[],"layout":null,"missionLabel":null,"done":true})"},
      {R"({"say":"   ","actions":{"op":"x"},"layout":"grid","missionLabel":" Fix ","done":false})",
       R"({"say":null,"actions":[],"layout":"grid","missionLabel":" Fix ","done":false})"},
      {R"({"say":"a \"quoted\" \\ {brace"} {"say":"second"})",
       R"({"say":"a \"quoted\" \\ {brace","actions":[],"layout":null,"missionLabel":null,"done":true})"},
      {R"({not json} {"say":"later"})",
       R"({"say":"{not json} {\"say\":\"later\"}","actions":[],"layout":null,"missionLabel":null,"done":true})"},
  };
  for (const auto& c : cases) {
    auto reply = extract_director_reply(c.reply);
    ASSERT_TRUE(reply) << c.reply;
    EXPECT_EQ(to_json(*reply).dump(), c.expected) << c.reply;
  }
}

// Both turns share one agent, which carries the session from the first to the second. That is why
// the second drops the instructions from its prompt and adds --resume.
TEST(DirectorTurn, TheFirstTurnTeachesAndTheNextResumes) {
  Turn t;
  auto decision = R"({"say":"On it.","actions":[{"op":"open_terminal","handle":"api","name":"API","prompt":"fix"}],)"
                  R"("missionLabel":"Fix it","layout":"columns","done":true})";
  // The reply has missionLabel before layout, while the serialised decision below has them the
  // other way round: output order is fixed, not copied from the reply.
  auto scenario = t.scenario({"out " + result_line(decision)});
  ScopedEnv chosen("FAKE_CLAUDE_SCENARIO", scenario.string());
  auto input = input_of(kBoard);
  {
    ScopedEnv log("FAKE_CLAUDE_LOG", (t.dir / "log1").string());
    auto reply = run_director_turn(t.host(), input);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(to_json(*reply).dump(),
              R"({"say":"On it.","actions":[{"op":"open_terminal","handle":"api","name":"API","prompt":"fix"}],)"
              R"("layout":"columns","missionLabel":"Fix it","done":true})");
  }
  auto first = t.only_call(t.dir / "log1");
  EXPECT_EQ(first["stdin"], director_prompt(input, true));
  // Text that may come from any sound in the room never runs with every tool allowed.
  EXPECT_EQ(first["argv"], json({"-p", "--output-format", "stream-json", "--verbose", "--model", "haiku"}));
  // canonical() resolves symbolic links in the temporary path, as a process's reported working
  // directory does. It throws when the path is missing, so the turn itself must have created the
  // directory.
  EXPECT_EQ(std::filesystem::path(first["cwd"].get<std::string>()), std::filesystem::canonical(t.dir / "config"));
  // With speaking off there is no speaking state between the finished reply and idle.
  EXPECT_EQ(t.seen(), (std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})",
                                                R"(agent://reply-done "On it.")",
                                                R"(agent://state {"state":"idle","detail":null})"}));
  EXPECT_TRUE(t.spoken.empty());
  // The chat conversation is a different one.
  EXPECT_FALSE(reply_session(*t.agent));

  {
    ScopedEnv log("FAKE_CLAUDE_LOG", (t.dir / "log2").string());
    ASSERT_TRUE(run_director_turn(t.host(), input));
  }
  auto second = t.only_call(t.dir / "log2");
  EXPECT_EQ(second["stdin"], director_prompt(input, false));
  EXPECT_EQ(second["argv"],
            json({"-p", "--output-format", "stream-json", "--verbose", "--model", "haiku", "--resume", "dir-sess"}));
}

TEST(DirectorTurn, SpeaksTheTrimmedSayAfterTheWholeReply) {
  Turn t(true);
  ScopedEnv chosen("FAKE_CLAUDE_SCENARIO",
                   t.scenario({"out " + result_line(R"(Okay. {"say":"  Done here. Next one.  "})")}).string());
  auto reply = run_director_turn(t.host(), input_of(kBoard));
  ASSERT_TRUE(reply);
  // The returned decision keeps the padding; only the event and the spoken text are trimmed. The
  // "Okay." in front of the object is dropped, and the say text is spoken sentence by sentence
  // under a single speaking state.
  EXPECT_EQ(reply->say, "  Done here. Next one.  ");
  EXPECT_EQ(t.spoken, (std::vector<std::string>{"Done here.", "Next one."}));
  EXPECT_EQ(t.seen(), (std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})",
                                                R"(agent://reply-done "Done here. Next one.")",
                                                R"(agent://state {"state":"speaking","detail":null})",
                                                R"(agent://state {"state":"idle","detail":null})"}));
}

TEST(DirectorTurn, FailuresAreReturnedAndReportNothingAfterThinking) {
  struct Case {
    std::vector<std::string> steps;
    std::string error;
  };
  // The first script produces no reply at all. The second yields a blank result and an error line,
  // and the trimmed stderr text then becomes the reason.
  const Case cases[] = {
      {{"sleep 1"}, "The agent returned no reply."},
      {{"out {\"type\":\"result\",\"result\":\"   \"}", "err   bad login  "}, "The agent failed: bad login"},
  };
  for (const auto& c : cases) {
    Turn t;
    ScopedEnv chosen("FAKE_CLAUDE_SCENARIO", t.scenario(c.steps).string());
    auto reply = run_director_turn(t.host(), input_of(kBoard));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
    // No idle event follows a failure, so whoever called the turn learns of its end from the
    // returned error alone.
    EXPECT_EQ(t.seen(), (std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})"}));
    EXPECT_FALSE(t.agent->director_session);
  }

  Turn missing;
  missing.env = cli::Environment{{{"PATH", (missing.dir / "empty").string()}}};
  auto reply = run_director_turn(missing.host(), input_of(kBoard));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("Couldn't find the `claude` CLI on your PATH."));
}

TEST(DirectorTurn, OutputThatCannotBeReadEndsTheTurnWithItsSentence) {
  // Nested far deeper than any decision: this took the process down when the actions were copied.
  std::string deep = std::string(size_t{1} << 20, '[') + std::string(size_t{1} << 20, ']');
  struct Case {
    std::vector<std::string> steps;
    std::string error;
  };
  // The brackets come to 2 x 1,048,576 bytes, or 2 MiB, which stays below the 4 MiB limit, so
  // depth and not length is what fails. In the first case they sit inside a result string, so the
  // event line parses and the decision does not. In the second the event line itself is too deep,
  // and the good result after it does not rescue the turn.
  const Case cases[] = {
      {{"out " + result_line(R"({"say":"Opening.","actions":)" + deep + "}")},
       "The director's reply is nested too deeply."},
      {{R"(out {"type":"assistant","message":{"content":)" + deep + "}}", "out " + result_line("Hi.")},
       "The agent's output is nested too deeply to read."},
      // A CLI that never stops writing its reply.
      {{"lines 1000000 65536"}, "The agent's reply is longer than 4 MiB."},
  };
  for (const auto& c : cases) {
    Turn t;
    ScopedEnv chosen("FAKE_CLAUDE_SCENARIO", t.scenario(c.steps).string());
    auto reply = run_director_turn(t.host(), input_of(kBoard));
    ASSERT_FALSE(reply) << c.error;
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(t.seen(), (std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})"}));
    EXPECT_FALSE(t.agent->director_session);
  }
}

TEST(DirectorTurn, ASetCancelStopsATurnWithoutUserText) {
  Turn t;
  t.agent->cancel->store(true);
  // The cancel is noticed before the thinking event, hence the empty event list below.
  auto reply = run_director_turn(t.host(), input_of({{"workspace", {{"name", "a"}, {"path", "/a"}}}}));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "cancelled");
  EXPECT_TRUE(t.seen().empty());

  // A user's words clear an earlier cancel.
  ScopedEnv chosen("FAKE_CLAUDE_SCENARIO", t.scenario({"out " + result_line("Hi.")}).string());
  // The flag is still set from above; the test does not reset it, so success shows that the turn
  // cleared it because kBoard has user text.
  auto spoken = run_director_turn(t.host(), input_of(kBoard));
  ASSERT_TRUE(spoken);
  EXPECT_EQ(spoken->say, "Hi.");
}

TEST(DirectorTurn, ACancelDuringTheRunKillsTheCli) {
  Turn t;
  ScopedEnv chosen("FAKE_CLAUDE_SCENARIO", "silent");
  auto host = t.host();
  std::thread canceller([agent = t.agent, &t] {
    // The wait matters because this input has user text, which clears a cancel set before the turn
    // begins. The first event shows that point has passed, and the pause gives the program time to
    // start.
    t.events.wait_until([](const auto& events) { return !events.empty(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    agent->cancel->store(true);
  });
  auto started = std::chrono::steady_clock::now();
  auto reply = run_director_turn(host, input_of(kBoard));
  // Joined before the assertions: a fatal one returns from the test, and destroying a thread that
  // is still joinable terminates the process.
  canceller.join();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(t.seen(), (std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})"}));
}
