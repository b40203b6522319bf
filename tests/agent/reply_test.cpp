// Chat replies against the stand-in `claude` (tests/fixtures/fakebin/claude), a real child process
// with real pipes.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "agent/chat/reply.h"
#include "cli/claude_cli.h"
#include "support/event_recorder.h"
#include "support/test_support.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using nlohmann::json;

namespace {

// The tests reach this program through HALVEX_CLAUDE_BIN in Reply::env, not through the process
// environment.
const std::string kFakeClaude = HALVEX_FIXTURES_DIR "/fakebin/claude";

// Builds one streamed message holding a single text block. dump() escapes line breaks, so the
// result stays on one line, which the scenario files need.
std::string assistant_line(const std::string& text) {
  return json{{"type", "assistant"}, {"message", {{"content", json::array({{{"type", "text"}, {"text", text}}})}}}}
      .dump();
}

// One reply's surroundings: a private folder, the events, what was spoken, the agent state.
struct Reply {
  TempDir dir;
  EventRecorder events;
  std::shared_ptr<Agent> agent = std::make_shared<Agent>();
  // Runs inside the speak call, after the event is recorded, so a test can act at the moment a
  // sentence is spoken.
  std::function<void(const std::string&)> on_spoken;
  cli::Environment env{{{"HALVEX_CLAUDE_BIN", kFakeClaude}}};

  // Each call makes a new host around the same agent and recorder, so the session carries over
  // from one reply to the next. The speak function captures `this`, so the Reply must outlive
  // every host made from it, including a copy held by a thread.
  ReplyHost host() {
    EmitFn emit = events.emitter();
    // Replaces the voice: it records the text, ignores the other arguments and the cancel flag,
    // and succeeds at once.
    SpeakFn speak = [emit, this](const std::string& text, const std::string&, float,
                                 const CancelFlag&) -> Result<void> {
      emit("test://spoken", text);
      if (on_spoken) on_spoken(text);
      return {};
    };
    return {.emit = emit, .agent = agent, .speak = speak, .work_dir = dir / "config", .env = env};
  }

  // Writes one step per line, so a step must not contain a line break. The counter gives each
  // script a file of its own, and the returned path goes into FAKE_CLAUDE_SCENARIO.
  std::filesystem::path scenario(const std::vector<std::string>& steps) {
    std::string text;
    for (const auto& s : steps) text += s + "\n";
    auto path = dir / ("scenario-" + std::to_string(++scenarios_));
    write_file(path, text);
    return path;
  }

  // "event payload" per event, payloads as JSON.
  std::vector<std::string> seen() const {
    std::vector<std::string> out;
    for (const auto& e : events.events()) out.push_back(e.name + " " + e.payload.dump());
    return out;
  }

  // The stand-in's record of its calls: argv, cwd, stdin.
  std::vector<json> calls(const std::filesystem::path& log) const {
    std::vector<json> out;
    // The folder may not exist until the child has logged something. The cancel test polls during
    // that time, and iterating a missing folder would throw.
    if (!std::filesystem::exists(log)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(log))
      if (entry.path().extension() == ".json") out.push_back(json::parse(read_file(entry.path())));
    return out;
  }

 private:
  int scenarios_ = 0;
};

// Also sets the guidance to "G", whichever value `on` has, so the tests that call this know the
// exact prompt. The settings are copied, changed and stored back whole, which keeps the other
// fields as they were.
void set_speak_replies(Agent& agent, bool on) {
  AgentConfig config = snapshot_agent_config(agent);
  config.speak_replies = on;
  config.guidance = "G";
  store_agent_config(agent, config);
}

}  // namespace

TEST(Reply, TheFirstTurnSendsTheGuidanceAndTheNextResumesTheConversation) {
  Reply r;
  set_speak_replies(*r.agent, false);
  // This scenario answers with the text it was sent, so the reply-done event below shows the
  // prompt.
  ScopedEnv scenario("FAKE_CLAUDE_SCENARIO", "echo");
  {
    // The inner scope ends the variable with the run, so each turn logs to its own folder and can
    // be checked alone.
    ScopedEnv log("FAKE_CLAUDE_LOG", (r.dir / "log1").string());
    run_agent_reply(r.host(), "hi");
  }
  auto first = r.calls(r.dir / "log1");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["stdin"], "G\n\nhi");
  EXPECT_EQ(first[0]["argv"], json({"-p", "--output-format", "stream-json", "--verbose", "--model", "haiku"}));
  // canonical() resolves links, as the child's own working directory is reported resolved. It
  // throws on a missing path, so this also proves that the work folder exists, though no test
  // creates it.
  EXPECT_EQ(std::filesystem::path(first[0]["cwd"].get<std::string>()), std::filesystem::canonical(r.dir / "config"));
  EXPECT_EQ(r.seen(), (std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})",
                                                R"(agent://reply-done "G\n\nhi")",
                                                R"(agent://state {"state":"idle","detail":null})"}));
  // The id comes from the program's output and is what the second turn passes to `--resume`.
  EXPECT_EQ(reply_session(*r.agent), "fake-sess-1");

  {
    ScopedEnv log("FAKE_CLAUDE_LOG", (r.dir / "log2").string());
    run_agent_reply(r.host(), "yo");
  }
  auto second = r.calls(r.dir / "log2");
  ASSERT_EQ(second.size(), 1u);
  // A resumed conversation has already had the guidance, so only the new message is sent.
  EXPECT_EQ(second[0]["stdin"], "yo");
  EXPECT_EQ(second[0]["argv"],
            json({"-p", "--output-format", "stream-json", "--verbose", "--model", "haiku", "--resume", "fake-sess-1"}));
}

TEST(Reply, AnEmptyStoredSessionSendsTheBareMessageWithoutResuming) {
  Reply r;
  set_speak_replies(*r.agent, false);
  // A stored but empty session is not the same as none: the guidance "G" is left out as in a later
  // turn, yet there is no id to resume.
  set_reply_session(*r.agent, "");
  AgentConfig config = snapshot_agent_config(*r.agent);
  // The display name has to come out as the short model name `sonnet` on the command line.
  config.model = "Claude Sonnet 4.6";
  store_agent_config(*r.agent, config);
  ScopedEnv scenario("FAKE_CLAUDE_SCENARIO", "echo");
  ScopedEnv log("FAKE_CLAUDE_LOG", (r.dir / "log").string());
  run_agent_reply(r.host(), "hello");
  auto calls = r.calls(r.dir / "log");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["stdin"], "hello");
  EXPECT_EQ(calls[0]["argv"], json({"-p", "--output-format", "stream-json", "--verbose", "--model", "sonnet"}));
}

TEST(Reply, BlankGuidanceSendsTheMessageAlone) {
  // Guidance is trimmed before it is judged, so spaces and line breaks alone don't put an empty
  // paragraph in front of the message. The last argument says that a conversation is being
  // continued, which drops the guidance altogether.
  EXPECT_EQ(reply_prompt("hi", " \n ", false), "hi");
  EXPECT_EQ(reply_prompt("hi", "  Be brief.  ", false), "Be brief.\n\nhi");
  EXPECT_EQ(reply_prompt("hi", "Be brief.", true), "hi");
}

TEST(Reply, PiecesStreamAndTheFirstSentenceIsSpokenBeforeTheOutputEnds) {
  Reply r;
  auto first_spoken = r.dir / "first-spoken";
  // Creating this file releases the waiting program. If speech only began after the output had
  // ended, each side would wait for the other.
  r.on_spoken = [&](const std::string&) { write_file(first_spoken, ""); };
  // The stand-in holds its second piece until the first sentence has been spoken.
  auto scenario = r.scenario({"out " + assistant_line("Hi there. How"), "waitfor " + first_spoken.string(),
                              "out " + assistant_line(" are you?"), "result Something else entirely."});
  ScopedEnv choose("FAKE_CLAUDE_SCENARIO", scenario.string());
  run_agent_reply(r.host(), "hello");

  auto seen = r.seen();
  ASSERT_EQ(seen.size(), 8u) << ::testing::PrintToString(seen);
  // These five have a fixed order, because the second piece can't be written before the first
  // sentence is spoken. " How" had no sentence end, so it is held back and joined with " are
  // you?".
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5),
            (std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})",
                                      R"(agent://reply-delta "Hi there. How")",
                                      R"(agent://state {"state":"speaking","detail":null})",
                                      R"(test://spoken "Hi there.")", R"(agent://reply-delta " are you?")"}));
  // The rest of the reply is spoken once the output has ended; the shown reply is the result's.
  std::vector<std::string> rest(seen.begin() + 5, seen.end() - 1);
  // The shown reply and the last spoken sentence may come in either order, so both are sorted
  // before the comparison. The spoken text comes from the streamed pieces even though the result
  // differs.
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{R"(agent://reply-done "Something else entirely.")",
                                            R"(test://spoken "How are you?")"}));
  EXPECT_EQ(seen.back(), R"(agent://state {"state":"idle","detail":null})");
}

TEST(Reply, AFloodOfErrorOutputDoesNotBlockTheReply) {
  Reply r;
  set_speak_replies(*r.agent, false);
  // A pipe holds a limited amount. If nobody read the error output, the child would block on
  // writing it and never reach its answer.
  ScopedEnv scenario("FAKE_CLAUDE_SCENARIO", "stderr-flood");
  run_agent_reply(r.host(), "hello");
  EXPECT_EQ(r.seen(), (std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})",
                                                R"(agent://reply-done "Done.")",
                                                R"(agent://state {"state":"idle","detail":null})"}));
}

TEST(Reply, AToolTheCliLeftHoldingItsOutputDelaysTheReplyByTheBoundedDrainOnly) {
  Reply r;
  set_speak_replies(*r.agent, false);
  // The stand-in answers, exits, and leaves a child holding its pipes open for 10 s.
  ScopedEnv scenario("FAKE_CLAUDE_SCENARIO", "hold-pipes");
  auto started = std::chrono::steady_clock::now();
  run_agent_reply(r.host(), "hello");
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.seen(), (std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})",
                                                R"(agent://reply-done "Done.")",
                                                R"(agent://state {"state":"idle","detail":null})"}));
  // The pipes reach end of file only when the last holder closes them, here after ten seconds.
  // Finishing in under nine shows that the reply doesn't wait for that.
  EXPECT_LT(took, std::chrono::seconds(9));
}

TEST(Reply, FailuresReportTheirTextInOrder) {
  Reply r;
  set_speak_replies(*r.agent, false);
  // 1,000 bytes of error output whose byte 400 falls inside a two-byte character.
  std::string error_output = std::string(399, 'a') + "\xc3\xa9" + std::string(599, 'b');
  // A failing exit reports the trimmed error output. A clean exit without a usable message,
  // including lines that aren't JSON or aren't objects, reports a missing reply. The last row
  // nests 1,048,576 arrays, which has to end in a sentence rather than exhaust the stack.
  struct Case {
    std::vector<std::string> steps;
    std::string error;
  } cases[] = {
      {{"err " + error_output, "exit 1"}, "The agent failed: " + std::string(399, 'a')},
      {{"err  short trouble  ", "exit 2"}, "The agent failed: short trouble"},
      {{"exit 0"}, "The agent returned no reply."},
      {{"out {not json", "out [1]", "exit 0"}, "The agent returned no reply."},
      {{"out {\"type\":\"assistant\",\"message\":" + std::string(size_t{1} << 20, '[') +
            std::string(size_t{1} << 20, ']') + "}",
        "result"},
       "The agent's output is nested too deeply to read."},
  };
  for (const auto& c : cases) {
    Reply fresh;
    set_speak_replies(*fresh.agent, false);
    // A failed reply must leave this session in place, so the next message can still continue the
    // conversation.
    set_reply_session(*fresh.agent, "before");
    ScopedEnv scenario("FAKE_CLAUDE_SCENARIO", fresh.scenario(c.steps).string());
    run_agent_reply(fresh.host(), "hello");
    // ordered_json keeps `state` ahead of `detail`. Plain json sorts its keys and would give a
    // different string.
    EXPECT_EQ(fresh.seen(),
              (std::vector<std::string>{
                  R"(agent://state {"state":"thinking","detail":null})", "agent://error " + json(c.error).dump(),
                  "agent://state " + nlohmann::ordered_json{{"state", "error"}, {"detail", c.error}}.dump()}))
        << c.steps.front();
    EXPECT_EQ(reply_session(*fresh.agent), "before");
    // A busy mark left behind would make the agent drop every later message.
    EXPECT_FALSE(fresh.agent->reply_busy);
  }
}

TEST(Reply, ACliThatNeverStopsWritingIsStoppedAtTheReplyCap) {
  Reply r;
  set_speak_replies(*r.agent, false);
  ScopedEnv scenario("FAKE_CLAUDE_SCENARIO", r.scenario({"lines 1000000 65536"}).string());
  run_agent_reply(r.host(), "hello");
  const auto seen = r.seen();
  ASSERT_GE(seen.size(), 3u);
  // The pieces read before the cap were shown; then the reply ends with its sentence.
  EXPECT_TRUE(seen[1].starts_with("agent://reply-delta \"line 1 "));
  // How many pieces arrive before the cap isn't fixed, so the ending is checked from the back.
  EXPECT_EQ(seen[seen.size() - 2], "agent://error \"The agent's reply is longer than 4 MiB.\"");
  EXPECT_EQ(seen.back(), R"(agent://state {"state":"error","detail":"The agent's reply is longer than 4 MiB."})");
  EXPECT_FALSE(r.agent->reply_busy);
}

TEST(Reply, AMissingCliIsReportedWithItsSentence) {
  Reply r;
  set_speak_replies(*r.agent, false);
  // This replaces the whole environment, removing the HALVEX_CLAUDE_BIN override as well. The
  // remaining search path names a folder that the test never creates.
  r.env = cli::Environment({{"PATH", (r.dir / "empty").string()}});
  run_agent_reply(r.host(), "hello");
  std::string text(cli::kClaudeNotFound);
  EXPECT_EQ(r.seen(), (std::vector<std::string>{
                          R"(agent://state {"state":"thinking","detail":null})", "agent://error " + json(text).dump(),
                          "agent://state " + nlohmann::ordered_json{{"state", "error"}, {"detail", text}}.dump()}));
}

TEST(Reply, ACancelKillsTheCliAndKeepsTheConversation) {
  Reply r;
  set_reply_session(*r.agent, "kept");
  ScopedEnv scenario("FAKE_CLAUDE_SCENARIO", "silent");
  ScopedEnv log("FAKE_CLAUDE_LOG", (r.dir / "log").string());
  // The thread owns a copy of the host, but the agent behind it is shared, so the cancel below
  // reaches this reply. `r` stays alive until the join.
  std::thread reply([host = r.host()] { run_agent_reply(host, "hello"); });
  // The stand-in logs its call before it goes silent.
  for (int i = 0; i < 1000 && r.calls(r.dir / "log").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives the child about ten seconds to log its call. Going on earlier could cancel
  // before there is a process to kill.
  ASSERT_EQ(r.calls(r.dir / "log").size(), 1u);
  // The log file is named after the child's process id, which is needed later to check that the
  // process is gone.
  pid_t pid = std::stoi(std::filesystem::directory_iterator(r.dir / "log")->path().stem().string());

  // A second message while this one runs is dropped without a trace.
  run_agent_reply(r.host(), "second");
  EXPECT_EQ(r.seen(), std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})"});

  // The dropped message must not have replaced or reset this flag, or the running reply would
  // never see the cancel.
  r.agent->cancel->store(true);
  reply.join();
  // A cancel ends in idle, with neither an error nor a finished reply.
  EXPECT_EQ(r.seen(), (std::vector<std::string>{R"(agent://state {"state":"thinking","detail":null})",
                                                R"(agent://state {"state":"idle","detail":null})"}));
  // Signal 0 sends nothing and only asks whether the process exists. ESRCH means it was also
  // waited for, since a killed child that nobody has collected would still be found.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(reply_session(*r.agent), "kept");
  EXPECT_FALSE(r.agent->reply_busy);
}

TEST(Reply, SayingATextSpeaksItAsAReply) {
  {
    Reply r;
    // A text that is blank after trimming causes no event at all, not even an idle state.
    agent_say_task(r.host(), " \n ");
    EXPECT_TRUE(r.seen().empty());
  }
  {
    Reply r;
    set_speak_replies(*r.agent, false);
    // A cancel left over from earlier must not silence a new text: the task clears the flag before
    // it starts, as the last check in this block confirms.
    r.agent->cancel->store(true);
    agent_say_task(r.host(), "  Heads up.  ");
    // With speech off the text is still shown as a reply, but the speaking state is skipped.
    EXPECT_EQ(r.seen(), (std::vector<std::string>{R"(agent://reply-done "Heads up.")",
                                                  R"(agent://state {"state":"idle","detail":null})"}));
    EXPECT_FALSE(*r.agent->cancel);
  }
  {
    Reply r;
    agent_say_task(r.host(), "Build passed. Two warnings.");
    // The whole text is shown first, then spoken one sentence at a time under a single speaking
    // state.
    EXPECT_EQ(r.seen(), (std::vector<std::string>{
                            R"(agent://reply-done "Build passed. Two warnings.")",
                            R"(agent://state {"state":"speaking","detail":null})", R"(test://spoken "Build passed.")",
                            R"(test://spoken "Two warnings.")", R"(agent://state {"state":"idle","detail":null})"}));
  }
}

TEST(Reply, ABlankMessageReportsIdleAndStartsNothing) {
  Reply r;
  start_reply_thread(r.host(), "   ");
  // Checked without waiting for any thread, so the idle event must be sent before
  // start_reply_thread returns.
  EXPECT_EQ(r.seen(), std::vector<std::string>{R"(agent://state {"state":"idle","detail":null})"});
}
