// Thread runs through the real runner and real processes, with the shared stand-in `claude`
// playing its scenarios.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/claude_cli.h"
#include "run_recorder.h"
#include "support/test_support.h"
#include "thread/claude_run.h"
#include "thread/local_run.h"
#include "thread/thread_run.h"

using namespace halvex;
using namespace halvex::thread;
using namespace std::chrono_literals;
using halvex::testing::ordered_json;
using halvex::testing::RunRecorder;
using halvex::testing::ScopedEnv;

namespace {

const std::string kFakeClaude = HALVEX_FIXTURES_DIR "/fakebin/claude";

class ClaudeRun : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: log_env reads the path of log_dir,
  // so log_dir has to stay above it.
  halvex::testing::TempDir project;
  halvex::testing::TempDir log_dir;
  ScopedEnv log_env{"FAKE_CLAUDE_LOG", log_dir.path().string()};
  RunRecorder recorder;

  // A test that failed half way leaves no run of its own behind.
  void TearDown() override {
    // The ids are copied first because a run drops out of active() when it ends. All runs are
    // cancelled before the first wait, so they shut down side by side rather than one after
    // another.
    auto ids = recorder.runs()->active();
    for (const auto& id : ids) recorder.runs()->cancel(id);
    for (const auto& id : ids) recorder.wait_done(id);
  }

  cli::Environment env(const std::string& bin = kFakeClaude) {
    return cli::Environment({{"HALVEX_CLAUDE_BIN", bin}, {"PATH", "/usr/bin:/bin"}});
  }

  ThreadRunArgs args(const std::string& run_id, const std::string& scenario) {
    ThreadRunArgs a{
        .run_id = run_id, .cwd = project.path().string(), .prompt = "fake-claude: " + scenario + "\nPlease help."};
    return a;
  }

  Result<void> start(const ThreadRunArgs& a) { return start_thread_run(recorder.host(), a, env()); }

  // The run's done payload; fails the test when it never comes.
  ordered_json done_of(const std::string& run_id) {
    auto done = recorder.wait_done(run_id);
    EXPECT_TRUE(done) << "no done event for " << run_id;
    if (!done) return {};
    // Every done event leaves the registry first, and is the run's last event.
    EXPECT_EQ(std::count(done->active_when_emitted.begin(), done->active_when_emitted.end(), run_id), 0);
    // An event emitted after the done event would make the last recorded payload differ from it.
    EXPECT_EQ(recorder.events_of(run_id).back().payload, done->payload);
    return done->payload;
  }

  static ordered_json failed(const std::string& run_id, const std::string& error) {
    return {{"runId", run_id}, {"kind", "done"},     {"line", nullptr},
            {"ok", false},     {"cancelled", false}, {"error", error}};
  }

  // The calls the stand-in logged, one per run.
  std::vector<nlohmann::json> logged_calls() {
    // Directory order is unspecified, so the position of a call says nothing about which run made
    // it. Tests that look inside a call first check that there is exactly one.
    std::vector<nlohmann::json> calls;
    for (const auto& entry : std::filesystem::directory_iterator(log_dir.path()))
      if (entry.path().extension() == ".json") calls.push_back(nlohmann::json::parse(std::ifstream(entry.path())));
    return calls;
  }
};

// Counts the live (not zombie) processes of a process group.
int live_members(pid_t group) {
  int live = 0;
  // A process may exit during the scan. Its stat file then yields no text, no closing parenthesis
  // is found, and the entry is skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The second field is the command name in parentheses, which may itself hold spaces or
    // parentheses, so parsing starts after the last one. For "12 (a) b) S 1 10" the rest is "S 1
    // 10": state S, parent 1, group 10.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid, pgrp;
    // A killed process stays in /proc as a zombie until its parent reaps it, so counting zombies
    // would make a dead group look alive.
    if ((rest >> state >> ppid >> pgrp) && pgrp == group && state != 'Z') ++live;
  }
  return live;
}

// Polls 200 times, 25 ms apart, so it gives up after about five seconds. The predicate receives
// the live count, which lets one helper wait both for a group to fill and for it to empty.
bool wait_for_group(pid_t group, const std::function<bool(int)>& done) {
  for (int i = 0; i < 200; ++i) {
    if (done(live_members(group))) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

}  // namespace

TEST_F(ClaudeRun, DefaultScenarioForwardsEveryLineThenSucceeds) {
  auto a = args("r1", "default");
  a.model = " opus ";
  a.effort = "high";
  a.permission = "acceptEdits";
  a.resume = "abc";
  ASSERT_TRUE(start(a));
  auto done = done_of("r1");
  // Comparing the dumped text also pins the key order and the explicit nulls, which the receiver
  // of the event sees.
  EXPECT_EQ(done.dump(), R"({"runId":"r1","kind":"done","line":null,"ok":true,"cancelled":false,"error":null})");

  auto lines = recorder.lines_of("r1");
  std::vector<std::string> types;
  for (const auto& line : lines) types.push_back(line["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"system", "assistant", "assistant", "user", "result"}));
  EXPECT_EQ(lines[2]["message"]["content"][0]["input"]["file_path"], "src/a.ts");
  EXPECT_EQ(lines[4]["session_id"], "fake-sess-1");
  // The line keeps the CLI's own key order, and the event its fixed order.
  auto first = recorder.events_of("r1").front().payload;
  // ordered_json iterates in insertion order, so this list shows the order in which the event was
  // built.
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"runId", "kind", "line", "ok", "cancelled", "error"}));
  EXPECT_EQ(first["line"].begin().key(), "type");
  EXPECT_EQ(std::prev(lines[4].end()).key(), "session_id");

  // The program saw exactly the argument list, the project folder, and the prompt on its input.
  auto calls = logged_calls();
  ASSERT_EQ(calls.size(), 1u);
  // The content of this list is pinned by the argument tests. Here it only has to reach the
  // process unchanged, one argv entry per argument.
  auto expected = build_claude_args(a);
  EXPECT_EQ(calls[0]["argv"].get<std::vector<std::string>>(), expected);
  EXPECT_EQ(expected.size(), 100u);
  // A process reports its working directory with symbolic links resolved, so the temporary
  // folder's path is resolved too before comparing.
  EXPECT_EQ(calls[0]["cwd"], std::filesystem::canonical(project.path()).string());
  EXPECT_EQ(calls[0]["stdin"], a.prompt);
}

TEST_F(ClaudeRun, OutcomesFollowTheResultLineExitCodeAndErrorOutput) {
  std::string accents;
  // Builds 600 two-byte characters, 1200 bytes in all. The error-result case expects all of them
  // back, so a message cut short or split inside a character fails.
  for (int i = 0; i < 600; ++i) accents += "\xc3\xa9";
  struct Case {
    const char* scenario;
    std::string stderr_text;
    std::optional<std::string> error;  // nullopt: success
    size_t lines;
  } cases[] = {
      {"error-result", "", accents, 1},  // an error result wins even with exit code 0
      {"error-noresult", "", "The agent reported an error.", 1},
      {"crash", "", "boom", 1},
      {"no-result", "  \n", std::string(kAgentStoppedText), 1},
      {"no-result", "it broke\n", "it broke", 1},
      {"failed-exit", "", std::string(kAgentStoppedText), 1},  // a good result does not hide exit 1
      {"noisy", "", std::nullopt, 2},
      {"bad-utf8", "", std::nullopt, 2},
      {"no-newline", "", std::nullopt, 1},
      {"big-line", "", std::nullopt, 2},
      {"stderr-flood", "", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    // The variable lasts for one iteration, and done_of below waits for the run to end, so one
    // case's error text cannot reach the next.
    ScopedEnv stderr_env("FAKE_CLAUDE_STDERR", c.stderr_text);
    // The no-result scenario appears twice, and the text length keeps the ids apart: three bytes
    // give run-no-result-3 and nine give run-no-result-9. A shared id would mix the recorded
    // events of the two runs.
    std::string id = std::string("run-") + c.scenario + "-" + std::to_string(c.stderr_text.size());
    ASSERT_TRUE(start(args(id, c.scenario))) << c.scenario;
    auto done = done_of(id);
    if (c.error)
      EXPECT_EQ(done, failed(id, *c.error)) << c.scenario;
    else
      EXPECT_EQ(done["ok"], true) << c.scenario << " " << done.dump();
    EXPECT_EQ(recorder.lines_of(id).size(), c.lines) << c.scenario;
  }
}

TEST_F(ClaudeRun, LinesAreDecodedTrimmedAndWhole) {
  // The three runs overlap on purpose, so their lines must also stay sorted by run id.
  ASSERT_TRUE(start(args("noisy", "noisy")));
  ASSERT_TRUE(start(args("utf8", "bad-utf8")));
  ASSERT_TRUE(start(args("big", "big-line")));
  done_of("noisy");
  done_of("utf8");
  done_of("big");
  EXPECT_EQ(recorder.lines_of("noisy")[0]["message"]["content"][0]["text"], "after spaces");
  // The invalid input comes out as U+FFFD, the three bytes ef bf bd, and the text around it
  // survives.
  EXPECT_EQ(recorder.lines_of("utf8")[0]["message"]["content"][0]["text"], "caf\xef\xbf\xbd!");
  // A text of 1 MiB is larger than a default Linux pipe buffer, so the line arrives in several
  // reads and has to be joined before it is parsed.
  EXPECT_EQ(recorder.lines_of("big")[0]["message"]["content"][0]["text"].get<std::string>().size(), 1u << 20);
}

TEST_F(ClaudeRun, CancelKillsTheWholeProcessGroupAndEndsWithoutDraining) {
  ASSERT_TRUE(start(args("slow", "slow")));
  // Waiting for a line makes sure the process is up and talking, so the cancel hits a running
  // program and not one still starting.
  ASSERT_TRUE(recorder.wait_lines("slow", 1));
  EXPECT_FALSE(recorder.runs()->cancel("other"));
  ASSERT_TRUE(recorder.runs()->cancel("slow"));
  // Still listed until its own done event.
  EXPECT_EQ(recorder.runs()->active(), std::vector<std::string>{"slow"});
  auto done = done_of("slow");
  EXPECT_EQ(done.dump(), R"({"runId":"slow","kind":"done","line":null,"ok":false,"cancelled":true,"error":null})");
  auto calls = logged_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(recorder.runs()->active().empty());
}

TEST_F(ClaudeRun, ToolsTheCliStartedStopWithACancel) {
  // A scenario file: the CLI leaves a long-running "tool" behind, then waits.
  halvex::testing::TempDir scenarios;
  halvex::testing::write_file(scenarios / "tool.txt", "out {\"type\":\"system\"}\nhold 30\nhang\n");
  ASSERT_TRUE(start(args("tool", (scenarios / "tool.txt").string())));
  ASSERT_TRUE(recorder.wait_lines("tool", 1));
  // The stand-in names its log after its pid, which is also its process group.
  auto calls = std::filesystem::directory_iterator(log_dir.path());
  // Only one run was started, so the first entry is its log: a file named 4321.json gives group
  // 4321. The wait for a line above comes first, because without a log file there would be no
  // entry to read.
  pid_t group = std::stoi(calls->path().stem().string());
  // Two live members are the CLI and its tool. Without this wait, the later check for zero could
  // pass simply because the tool had not started yet.
  ASSERT_TRUE(wait_for_group(group, [](int live) { return live == 2; }));
  ASSERT_TRUE(recorder.runs()->cancel("tool"));
  EXPECT_EQ(done_of("tool")["cancelled"], true);
  // The done event does not by itself show that the tool is gone, so the group is polled until it
  // is empty.
  EXPECT_TRUE(wait_for_group(group, [](int live) { return live == 0; }));
}

TEST_F(ClaudeRun, AToolHoldingThePipesDelaysTheEndByTheBoundedDrainOnly) {
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(start(args("hold", "hold-pipes")));
  auto done = done_of("hold");
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(done["ok"], true);
  // The lower bound shows that the runner did wait for the pipes after the CLI ended, and the
  // upper bound that it stopped waiting before they closed. The clock starts before the launch, so
  // launch time counts too.
  EXPECT_GE(took, 2800ms);
  EXPECT_LT(took, 9s);  // far below the 10 s the pipes stay open
}

TEST_F(ClaudeRun, ACliThatNeverReadsItsPromptDoesNotHarmTheApplication) {
  auto a = args("noread", "noread");
  // The prompt below is plain filler without a scenario line, so the scenario is named through the
  // environment instead.
  ScopedEnv scenario("FAKE_CLAUDE_SCENARIO", "noread");
  // At 1 MiB the prompt does not fit in a default pipe buffer, so writing it cannot finish while
  // nobody reads. Once the reader exits, a write raises SIGPIPE, whose default action would end
  // this test process.
  a.prompt = std::string(1 << 20, 'p');
  ASSERT_TRUE(start(a));
  auto done = done_of("noread");
  EXPECT_EQ(done, failed("noread", std::string(kAgentStoppedText)));
}

TEST_F(ClaudeRun, TheNinthRunIsRefusedUntilOneEnds) {
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(start(args("s" + std::to_string(i), "silent"))) << i;
  auto ninth = start(args("s8", "default"));
  ASSERT_FALSE(ninth);
  EXPECT_EQ(ninth.error(), "8 agents are already running — wait for one to finish.");
  // With all eight places taken, a repeated id is still answered with its own message and not with
  // the limit, so the duplicate check takes precedence.
  auto again = start(args("s3", "default"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "That thread is already running.");
  EXPECT_EQ(recorder.runs()->active().size(), 8u);

  ASSERT_TRUE(recorder.runs()->cancel("s3"));
  EXPECT_EQ(done_of("s3")["cancelled"], true);
  // The s3 run left the registry before its done event, so its place is free as soon as done_of
  // has returned.
  ASSERT_TRUE(start(args("s8", "default")));
  EXPECT_EQ(done_of("s8")["ok"], true);
  // The s3 run has already ended, so its cancel finds nothing and the result is ignored. The wait
  // below is then met by the done event recorded earlier.
  for (int i = 0; i < 8; ++i) recorder.runs()->cancel("s" + std::to_string(i));
  for (int i = 0; i < 8; ++i) done_of("s" + std::to_string(i));
  EXPECT_TRUE(recorder.runs()->active().empty());
}

TEST_F(ClaudeRun, LaunchFailuresAnswerTheCallerAndLeaveNothingRegistered) {
  auto a = args("r", "default");
  // A configured path is taken as given, so the failure comes from the launch itself and carries
  // the system's error text.
  auto missing = start_thread_run(recorder.host(), a, env(project.path().string() + "/no-such-claude"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Couldn't launch `claude`: No such file or directory (os error 2)");

  // With no configured program and only an empty folder on PATH, the lookup fails before any
  // launch, which gives a different message.
  auto not_found = start_thread_run(recorder.host(), a, cli::Environment({{"PATH", project.path().string()}}));
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error(), std::string(cli::kClaudeNotFound));
  EXPECT_TRUE(recorder.runs()->active().empty());
  // The caller already has the error as the return value. A done event as well would report the
  // same failure twice.
  EXPECT_TRUE(recorder.events_of("r").empty());
}

TEST_F(ClaudeRun, ARelativeProgramIsNeverTakenFromTheProjectFolder) {
  // "claude" in the project folder must not be what runs: the program is made absolute where the
  // application runs, not where the CLI does.
  halvex::testing::write_file(project / "claude", "#!/bin/sh\necho '{\"type\":\"result\",\"result\":\"project\"}'\n");
  // The script has to be executable, otherwise a launch from the project folder would fail too and
  // the test would prove nothing.
  std::filesystem::permissions(project / "claude", std::filesystem::perms::owner_all);
  halvex::testing::TempDir app_dir;
  auto old = std::filesystem::current_path();
  // The current directory belongs to the whole process. It is restored before the assertions,
  // since a failed ASSERT returns at once and would leave later tests in a deleted folder.
  std::filesystem::current_path(app_dir.path());
  auto started = start_thread_run(recorder.host(), args("rel", "default"), env("claude"));
  std::filesystem::current_path(old);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Couldn't launch `claude`: No such file or directory (os error 2)");
}

TEST_F(ClaudeRun, TheLocalEngineIsCheckedAndEndsWithItsDoneEvent) {
  auto a = args("loc", "default");
  a.engine = "local";
  // An endpoint of blanks counts as none, and the run is refused before it is registered.
  a.endpoint = "   ";
  auto refused = start(a);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "No AI machine is set up yet — add one in Settings → AI Machines.");
  EXPECT_TRUE(recorder.runs()->active().empty());

  a.endpoint = "http://127.0.0.1:9";
  a.model = "qwen/coder 7b";  // the built-in agent's model names are not the CLI's
  ASSERT_TRUE(start(a));
  // Nothing listens there: the built-in agent reports the AI machine, and the CLI never starts.
  auto done = done_of("loc");
  EXPECT_EQ(done["ok"], false);
  EXPECT_EQ(done["cancelled"], false);
  // Only the start of the message is fixed, as the rest describes the connection failure.
  EXPECT_TRUE(done["error"].get<std::string>().starts_with("Could not read the model catalog: ")) << done.dump();
  EXPECT_TRUE(logged_calls().empty());
}
