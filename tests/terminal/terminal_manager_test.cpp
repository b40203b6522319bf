#include "terminal/terminal_manager.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "cli/claude_cli.h"
#include "cli/search_path.h"
#include "terminal/terminal_test_support.h"

namespace halvex::terminal {
namespace {

using test::SessionTest;
using namespace std::chrono_literals;

class Spawn : public SessionTest {};

TEST_F(Spawn, GivesTheChildThePreparedEnvironment) {
  cli::Environment env = app_env();
  const std::string script =
      "printf '%s|%s|%s|%s|%s|%s|%s' \"$TERM\" \"$HALVEX_WORKSPACE_ID\" \"${halvex_workspace_id-u}\" "
      "\"${NO_COLOR-u}\" \"${CLAUDE_CODE_SESSION_ID-u}\" \"$AIDER_CODE_THEME\" \"$PATH\"";
  SpawnRequest r;
  r.id = "env";
  r.shell = "/bin/sh";
  r.args = {"-c", script};
  r.env = {{"HALVEX_WORKSPACE_ID", "w1"},
           {"halvex_workspace_id", "x"},
           {"TERM", "dumb"},
           {"PATH", "/evil"},
           {"AIDER_CODE_THEME", "dark"}};
  r.cols = 200;
  r.rows = 24;
  spawned.push_back("env");
  env.set("CLAUDECODE", "1");
  env.set("NO_COLOR", "1");
  env.set("CLAUDE_CODE_SESSION_ID", "x");
  ASSERT_TRUE(manager.spawn(r, recorder.emitter(), env));
  auto exit = recorder.wait_for_exit("env");
  ASSERT_TRUE(exit);
  std::string path;
  for (const auto& dir : cli::cli_search_path(env)) path += (path.empty() ? "" : ":") + dir;
  EXPECT_EQ(recorder.output_of("env"), "xterm-256color|w1|u|u|u|dark|" + path);
}

TEST_F(Spawn, RemovesEveryClaudeSessionVariable) {
  cli::Environment env = app_env();
  for (auto name : cli::kClaudeSessionVariables) env.set(name, "leak");
  SpawnRequest r;
  r.id = "vars";
  r.shell = "/usr/bin/env";
  r.cols = 200;
  r.rows = 60;
  spawned.push_back("vars");
  ASSERT_TRUE(manager.spawn(r, recorder.emitter(), env));
  ASSERT_TRUE(recorder.wait_for_exit("vars"));
  const std::string out = recorder.output_of("vars");
  EXPECT_NE(out.find("HOME=" + home.str()), std::string::npos);
  for (auto name : cli::kClaudeSessionVariables)
    EXPECT_EQ(out.find(std::string(name) + "="), std::string::npos) << name;
}

TEST_F(Spawn, StartsInTheGivenFolderElseHome) {
  testing::TempDir project;
  testing::write_file(project / "afile", "");
  struct Case {
    std::string cwd;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {project.str(), project.str()},
      {"", home.str()},
      {"   ", home.str()},
      {(project / "missing").string(), home.str()},
      {(project / "afile").string(), home.str()},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "cwd" + std::to_string(n++);
    ASSERT_TRUE(spawn(id, "/bin/sh", {"-c", "pwd"}, 200, 24, c.cwd));
    ASSERT_TRUE(recorder.wait_for_exit(id));
    EXPECT_EQ(recorder.output_of(id), c.expected + "\r\n") << "cwd \"" << c.cwd << "\"";
  }
}

TEST_F(Spawn, OpensTheTerminalAtTheGivenSize) {
  struct Case {
    uint16_t cols, rows;
    std::string expected;
  };
  const Case cases[] = {{100, 30, "30 100"}, {0, 0, "1 1"}, {1, 500, "500 1"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "size" + std::to_string(n++);
    ASSERT_TRUE(spawn(id, "/bin/sh", {"-c", "stty size"}, c.cols, c.rows));
    ASSERT_TRUE(recorder.wait_for_exit(id));
    std::string out = recorder.output_of(id);
    // A one-column terminal wraps the text; only the characters matter here.
    std::erase_if(out, [](char ch) { return ch == '\r' || ch == '\n'; });
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(Spawn, ReportsAProgramThatCannotStart) {
  struct Case {
    std::string shell;
    std::string error_start;
  };
  const Case cases[] = {
      {"no-such-shell-xyz", "Couldn't start `no-such-shell-xyz`: "},
      {"/nonexistent/sh", "Couldn't start `/nonexistent/sh`: No such file or directory"},
      {(home / "not-executable").string(),
       "Couldn't start `" + (home / "not-executable").string() + "`: Permission denied"},
  };
  testing::write_file(home / "not-executable", "echo hi\n");
  for (const auto& c : cases) {
    auto r = spawn("bad", c.shell);
    ASSERT_FALSE(r) << c.shell;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
    EXPECT_EQ(manager.write("bad", "x").error(), kSessionGone);
  }
  EXPECT_EQ(manager.session_count(), 0u);
}

// An id or a path the system would cut at a NUL names something else than the page asked for, and
// a blank id cannot be told apart in the events.
TEST_F(Spawn, RefusesABlankIdAndNulCharacters) {
  using namespace std::string_literals;
  struct Case {
    std::string id;
    std::string cwd;
    std::string shell;
    std::vector<std::string> args;
    std::string_view error;
  };
  const Case cases[] = {
      {"", "", "/bin/sh", {}, kMissingTerminalId},
      {" \t", "", "/bin/sh", {}, kMissingTerminalId},
      {"term\0x"s, "", "/bin/sh", {}, kNulInTerminalId},
      {"nul-cwd", home.str() + "\0/tmp"s, "/bin/sh", {"-c", "pwd"}, kNulInPath},
      {"nul-shell", "", "/bin/sh\0-x"s, {}, kNulInCommand},
      {"nul-arg", "", "/bin/sh", {"-c", "echo a\0b"s}, kNulInCommand},
  };
  for (const auto& c : cases) {
    auto r = spawn(c.id, c.shell, c.args, 80, 24, c.cwd);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(manager.session_count(), 0u);
  EXPECT_TRUE(recorder.events().empty());
}

// A bare program name is never taken from the working folder (a cloned repository could ship a
// "bash" of its own); a name with a "/" is a path relative to it.
TEST_F(Spawn, LooksBareNamesUpAlongPathOnly) {
  testing::TempDir project;
  testing::write_file(project / "planted", "#!/bin/sh\necho planted ran\n", true);
  auto bare = spawn("bare", "planted", {}, 80, 24, project.str());
  ASSERT_FALSE(bare);
  EXPECT_TRUE(bare.error().starts_with("Couldn't start `planted`: ")) << bare.error();

  ASSERT_TRUE(spawn("relative", "./planted", {}, 80, 24, project.str()));
  ASSERT_TRUE(recorder.wait_for_exit("relative"));
  EXPECT_EQ(recorder.output_of("relative"), "planted ran\r\n");

  ASSERT_TRUE(spawn("onpath", "sh", {"-c", "echo from path"}));
  ASSERT_TRUE(recorder.wait_for_exit("onpath"));
  EXPECT_EQ(recorder.output_of("onpath"), "from path\r\n");
}

class Commands : public SessionTest {};

TEST_F(Commands, UnknownIdsAreReported) {
  EXPECT_EQ(manager.write("never", "x").error(), kSessionGone);
  EXPECT_EQ(manager.resize("never", 80, 24).error(), kSessionGone);
  EXPECT_EQ(manager.snapshot("never", std::nullopt).error(), kSessionGone);
  manager.kill("never");  // nothing to do, no error
}

TEST_F(Commands, WriteReachesTheShell) {
  ASSERT_TRUE(spawn("w", "/bin/sh"));
  ASSERT_TRUE(manager.write("w", ""));
  ASSERT_TRUE(manager.write("w", "echo h\"\"i; exit 4\n"));
  auto exit = recorder.wait_for_exit("w");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["code"], 4);
  EXPECT_NE(recorder.output_of("w").find("hi\r\n"), std::string::npos);
}

// Input typed while the terminal hides it (a password prompt: line mode, echo off) is marked as
// such; a program in raw mode echoes by itself (a shell's line editor) and is not.
TEST_F(Commands, WriteTellsWhetherTheTerminalHidTheInput) {
  ASSERT_TRUE(run_sh("raw", "stty -echo -icanon; printf 'raw:'; sleep 30"));
  ASSERT_TRUE(recorder.wait_for_output("raw", "raw:"));
  auto raw = manager.write("raw", "x");
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_FALSE(*raw);

  ASSERT_TRUE(run_sh("pw", "stty -echo; printf 'pw:'; read secret; stty echo; printf 'name:'; read name; sleep 30"));
  ASSERT_TRUE(recorder.wait_for_output("pw", "pw:"));
  auto hidden = manager.write("pw", "hunter2\n");
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_TRUE(*hidden);
  ASSERT_TRUE(recorder.wait_for_output("pw", "name:"));
  auto shown = manager.write("pw", "ann\n");
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_FALSE(*shown);
  ASSERT_TRUE(recorder.wait_for_output("pw", "ann"));
  EXPECT_EQ(recorder.output_of("pw").find("hunter2"), std::string::npos);
}

TEST_F(Commands, ResizeChangesWhatTheProgramSees) {
  ASSERT_TRUE(spawn("r", "/bin/sh", {"-c", "read a; stty size; read b; stty size"}));
  ASSERT_TRUE(manager.resize("r", 70, 20));
  ASSERT_TRUE(manager.write("r", "go\n"));
  ASSERT_TRUE(recorder.wait_for_output("r", "20 70"));
  ASSERT_TRUE(manager.resize("r", 0, 0));
  ASSERT_TRUE(manager.write("r", "go\n"));
  ASSERT_TRUE(recorder.wait_for_exit("r"));
  EXPECT_NE(recorder.output_of("r").find("1 1"), std::string::npos);
}

// A size no screen can show would take gigabytes of grid: it is clamped.
TEST_F(Commands, SizesAreClampedToWhatAScreenCanShow) {
  SpawnRequest r;
  r.id = "huge";
  r.shell = "/bin/sh";
  r.args = {"-c", "stty size; read a; stty size; read b; printf '\\033[65535;65535HZ\\033[65535;1Hend'; sleep 30"};
  r.cols = 65535;
  r.rows = 65535;
  spawned.push_back("huge");
  ASSERT_TRUE(manager.spawn(r, recorder.emitter(), app_env()));
  const std::string largest = std::to_string(kMaxTerminalRows) + " " + std::to_string(kMaxTerminalCols);
  ASSERT_TRUE(recorder.wait_for_output("huge", largest));
  ASSERT_TRUE(manager.resize("huge", 30, 10));
  ASSERT_TRUE(manager.resize("huge", 65535, 65535));
  ASSERT_TRUE(manager.write("huge", "go\n"));
  ASSERT_TRUE(recorder.wait_for_output("huge", "\r\n" + largest));
  ASSERT_TRUE(manager.write("huge", "go\n"));
  ASSERT_TRUE(recorder.wait_for_output("huge", "end"));
  auto snap = manager.snapshot("huge", 1);
  ASSERT_TRUE(snap) << snap.error();
  EXPECT_EQ(*snap, "end" + std::string(kMaxTerminalCols - 4, ' ') + "Z");
}

// A screen another thread keeps locked (however that came about) must not hold up a snapshot,
// the other sessions or the exit steps.
TEST_F(Commands, AScreenHeldElsewhereHoldsUpNothingElse) {
  ASSERT_TRUE(run_sh("held", "sleep 30"));
  ASSERT_TRUE(run_sh("free", "printf ready; sleep 30"));
  ASSERT_TRUE(recorder.wait_for_output("free", "ready"));
  SharedScreen screen;
  {
    auto map = manager.sessions()->lock();
    screen = (*map)["held"]->screen;
  }
  std::promise<void> locked, release;
  auto holder = std::async(std::launch::async, [&] {
    screen->with_model(
        [&](ScreenModel&) {
          locked.set_value();
          release.get_future().wait();
        },
        [] {});
  });
  locked.get_future().wait();
  auto snapshot = std::async(std::launch::async, [&] { return manager.snapshot("held", std::nullopt); });
  EXPECT_EQ(manager.snapshot("free", std::nullopt).value(), "ready");  // the map is not held meanwhile
  EXPECT_TRUE(manager.resize("held", 100, 30));
  ASSERT_EQ(snapshot.wait_for(kScreenWait + 5s), std::future_status::ready) << "the snapshot waited on";
  EXPECT_EQ(snapshot.get().error(), kScreenUnavailable);
  auto stopped = std::async(std::launch::async, [&] { stop_all_terminals(manager); });
  EXPECT_EQ(stopped.wait_for(15s), std::future_status::ready) << "the exit steps waited on the screen";
  release.set_value();
  holder.wait();
  stopped.wait();
  EXPECT_EQ(manager.session_count(), 0u);
}

TEST_F(Commands, SnapshotDropsTrailingBlankRowsAndKeepsTheLastMaxRows) {
  ASSERT_TRUE(run_sh("s", "printf 'l1\\nl2\\n   \\nl4\\n'; sleep 30", 20, 10));
  ASSERT_TRUE(recorder.wait_for_output("s", "l4"));
  struct Case {
    std::optional<uint16_t> max_rows;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "l1\nl2\n   \nl4"},
      {0, "l1\nl2\n   \nl4"},
      {2, "   \nl4"},
      {1, "l4"},
      {4, "l1\nl2\n   \nl4"},
      {9, "l1\nl2\n   \nl4"},
  };
  for (const auto& c : cases) {
    auto snap = manager.snapshot("s", c.max_rows);
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(*snap, c.expected) << "maxRows " << c.max_rows.value_or(-1);
  }
}

TEST_F(Commands, SnapshotShowsTheAlternateScreenAndAnEmptyScreen) {
  ASSERT_TRUE(run_sh("alt", "printf 'main\\033[?1049h\\033[HALT'; sleep 30"));
  ASSERT_TRUE(recorder.wait_for_output("alt", "ALT"));
  EXPECT_EQ(manager.snapshot("alt", std::nullopt).value(), "ALT");

  ASSERT_TRUE(run_sh("blank", "printf '\\033[2J'; sleep 30"));
  ASSERT_TRUE(recorder.wait_for_output("blank", "\x1b[2J"));
  EXPECT_EQ(manager.snapshot("blank", std::nullopt).value(), "");
}

// The program below never reads its input; a megabyte of input must still not hold up the
// caller (the main thread, in the application).
TEST_F(Commands, ALargeWriteToAProgramThatDoesNotReadReturnsAtOnce) {
  ASSERT_TRUE(spawn("stuck", "/bin/sleep", {"30"}));
  for (const std::string& data : {std::string(1 << 20, 'x'), std::string(1 << 20, '\n')}) {
    auto written = std::async(std::launch::async, [&] { return manager.write("stuck", data); });
    ASSERT_EQ(written.wait_for(10s), std::future_status::ready) << "terminal_write blocked";
    EXPECT_TRUE(written.get());
  }
  auto again = std::async(std::launch::async, [&] { return manager.write("stuck", "more"); });
  ASSERT_EQ(again.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(again.get());
  // The session still answers everything else.
  EXPECT_TRUE(manager.resize("stuck", 90, 30));
  EXPECT_TRUE(manager.snapshot("stuck", std::nullopt));
}

// A lock whose holder failed marks its object unusable; the commands then answer that object's
// own error and leave everything else working.
TEST_F(Commands, ABrokenScreenOrWriterIsReportedAndNotUsed) {
  ASSERT_TRUE(run_sh("broken", "sleep 30"));
  {
    auto map = manager.sessions()->lock();
    (*map)["broken"]->screen->mark_broken();
  }
  EXPECT_EQ(manager.snapshot("broken", std::nullopt).error(), kScreenUnavailable);
  EXPECT_TRUE(manager.resize("broken", 100, 40));  // the terminal is resized, the screen skipped
  EXPECT_TRUE(manager.write("broken", "x"));
  {
    auto map = manager.sessions()->lock();
    (*map)["broken"]->writer->lock().mark_broken();
  }
  EXPECT_EQ(manager.write("broken", "x").error(), kInputUnavailable);
}

class Output : public SessionTest {};

TEST_F(Output, ExitFollowsTheLastOutputWithTheChildsCode) {
  ASSERT_TRUE(run_sh("t1", "printf x; exit 3"));
  ASSERT_TRUE(recorder.wait_for_exit("t1"));
  const auto events = events_of("t1");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "terminal://output");
  // Payloads keep their documented key order.
  EXPECT_EQ(events[0].payload.dump(), R"({"id":"t1","data":"x"})");
  EXPECT_EQ(events[1].name, "terminal://exit");
  EXPECT_EQ(events[1].payload.dump(), R"({"id":"t1","code":3})");
}

TEST_F(Output, ExitCodes) {
  struct Case {
    std::string script;
    int code;
  };
  const Case cases[] = {{"exit 0", 0}, {"exit 255", 255}, {"kill -KILL $$", 1}, {"kill -TERM $$", 1}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "code" + std::to_string(n++);
    ASSERT_TRUE(run_sh(id, c.script));
    auto exit = recorder.wait_for_exit(id);
    ASSERT_TRUE(exit) << c.script;
    EXPECT_EQ((*exit)["code"], c.code) << c.script;
    EXPECT_EQ(events_of(id).size(), 1u) << "a child without output sends only the exit event";
  }
}

TEST_F(Output, KeepsSplitCharactersWholeAndReplacesInvalidBytes) {
  ASSERT_TRUE(run_sh("utf", "printf 'ab\\344\\270'; sleep 0.3; printf '\\255cd'"));
  ASSERT_TRUE(recorder.wait_for_exit("utf"));
  auto events = events_of("utf");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload["data"], "ab");
  EXPECT_EQ(events[1].payload["data"],
            "\xe4\xb8\xad"
            "cd");

  ASSERT_TRUE(run_sh("bad", "printf '\\377'; sleep 0.3; printf 'x\\344\\270'"));
  ASSERT_TRUE(recorder.wait_for_exit("bad"));
  events = events_of("bad");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].payload["data"], "\xef\xbf\xbd");
  EXPECT_EQ(events[1].payload["data"], "x");
  EXPECT_EQ(events[2].payload["data"], "\xef\xbf\xbd");  // the unfinished character, at end of output
  EXPECT_EQ(events[3].name, "terminal://exit");
}

// The application's sink takes output as bytes: whole UTF-8 characters, invalid input already
// replaced, and the session counts what it handed over in bytes, the unit the page acknowledges.
TEST_F(Output, ASinkGetsWholeTextAndTheSessionCountsItsBytes) {
  std::mutex mutex;
  std::vector<std::string> pieces;
  OutputFn sink = [&](const std::string& id, std::string text) {
    std::lock_guard g(mutex);
    if (id == "sink") pieces.push_back(std::move(text));
  };
  auto received = [&] {
    std::lock_guard g(mutex);
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  };
  SpawnRequest r;
  r.id = "sink";
  r.shell = "/bin/sh";
  // A character split between two writes, then accents, an emoji and a byte no UTF-8 text holds.
  r.args = {"-c", "printf 'ab\\344\\270'; sleep 0.3; printf '\\255 \\303\\251\\360\\237\\230\\200 \\377.'; sleep 30"};
  r.cols = 80;
  r.rows = 24;
  ASSERT_TRUE(manager.spawn(r, recorder.emitter(), sink, app_env()));
  spawned.push_back("sink");
  const std::string expected = "ab\xe4\xb8\xad \xc3\xa9\xf0\x9f\x98\x80 \xef\xbf\xbd.";
  ASSERT_TRUE(eventually([&] { return received() == expected; })) << received();
  {
    std::lock_guard g(mutex);
    EXPECT_EQ(pieces.front(), "ab");  // held back: the start of the split character
    for (const auto& p : pieces) EXPECT_FALSE(p.empty());
  }
  EXPECT_TRUE(events_of("sink").empty()) << "output went to the sink, not through emit";

  SharedFlow flow;
  {
    auto map = manager.sessions()->lock();
    auto it = map->find("sink");
    ASSERT_NE(it, map->end());
    flow = it->second->flow;
  }
  EXPECT_EQ(flow->unacknowledged(), expected.size());
  manager.acknowledge("sink", 5);
  EXPECT_EQ(flow->unacknowledged(), expected.size() - 5);
  manager.acknowledge("sink", expected.size());
  EXPECT_EQ(flow->unacknowledged(), 0u);
}

TEST_F(Output, EveryByteArrivesInOrderBeforeTheExit) {
  ASSERT_TRUE(run_sh("seq", "seq 1 20000"));
  ASSERT_TRUE(recorder.wait_for_exit("seq", 30s));
  std::string expected;
  for (int i = 1; i <= 20000; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_TRUE(recorder.output_of("seq") == expected);
  EXPECT_EQ(events_of("seq").back().name, "terminal://exit");
  for (const auto& e : events_of("seq")) {
    if (e.name == "terminal://output") {
      EXPECT_FALSE(e.payload["data"].get<std::string>().empty());
    }
  }
}

// A background job that keeps the terminal open must not hold back the exit event; the output
// written before the exit still comes first.
TEST_F(Output, ABackgroundJobDoesNotHoldBackTheExit) {
  const auto start = std::chrono::steady_clock::now();
  // The job ignores the hang-up that the shell's exit sends (the shell waits a moment so the
  // job has set that up), so it keeps the terminal open for its whole 8 seconds.
  ASSERT_TRUE(run_sh("bg", "printf before; (trap '' HUP; exec sleep 8) & sleep 0.3; exit 7"));
  auto exit = recorder.wait_for_exit("bg", 6s);
  ASSERT_TRUE(exit) << "the exit event waited for the background job";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
  EXPECT_EQ((*exit)["code"], 7);
  auto events = events_of("bg");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().payload["data"], "before");
  EXPECT_EQ(events.back().name, "terminal://exit");
  // The terminal was still held: the exit came after the drain time, not at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);
}

// Nor may one that keeps writing: the exit comes within the drain time all the same.
TEST_F(Output, ABackgroundJobThatKeepsWritingDoesNotHoldBackTheExit) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_sh("flood", "(trap '' HUP; exec timeout 6 yes spam) & sleep 0.2; exit 4"));
  auto exit = recorder.wait_for_exit("flood", 5s);
  ASSERT_TRUE(exit) << "the exit event waited for the background job";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ((*exit)["code"], 4);
  EXPECT_NE(recorder.output_of("flood").find("spam\r\n"), std::string::npos);
  EXPECT_EQ(events_of("flood").back().name, "terminal://exit");
}

class Kill : public SessionTest {};

// An idle shell ends on the end-of-file that releasing its writer sends; no signal is needed.
TEST_F(Kill, AnIdleShellEndsByItself) {
  for (const char* shell : {"/bin/bash", "/bin/dash"}) {
    const std::string id = std::string("idle-") + (shell + 5);
    const std::string hup = (home / (id + ".hup")).string();
    std::vector<std::string> args = {"-i"};
    if (std::string(shell) == "/bin/bash") args = {"--norc", "--noprofile", "-i"};
    ASSERT_TRUE(spawn(id, shell, args));
    ASSERT_TRUE(manager.write(id, "trap 'touch " + hup + "' HUP\n"));
    ASSERT_TRUE(at_prompt(id)) << shell;
    manager.kill(id);
    EXPECT_EQ(manager.session_count(), 0u);
    auto exit = recorder.wait_for_exit(id);
    ASSERT_TRUE(exit) << shell;
    EXPECT_EQ((*exit)["code"], 0) << shell;
    EXPECT_FALSE(std::filesystem::exists(hup)) << shell << " got SIGHUP";
  }
}

TEST_F(Kill, AProgramThatIgnoresEndOfFileIsHungUp) {
  ASSERT_TRUE(spawn("sleeper", "/bin/sleep", {"100"}));
  std::this_thread::sleep_for(100ms);
  const auto start = std::chrono::steady_clock::now();
  manager.kill("sleeper");
  auto exit = recorder.wait_for_exit("sleeper");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["code"], 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms) << "the hang-up comes after the grace time";
}

// A page that loads anew ends every session the old page started, without waiting for them.
TEST_F(Kill, KillAllEndsEverySessionWithoutWaiting) {
  // sleep ignores end of file, so each ends only at the hang-up after the grace time: a kill_all
  // that waited for them would return after their exits were reported.
  for (const char* id : {"page-a", "page-b"}) ASSERT_TRUE(spawn(id, "/bin/sleep", {"100"}));
  manager.kill_all();
  const auto returned = std::chrono::steady_clock::now();
  EXPECT_EQ(manager.session_count(), 0u);
  for (const char* id : {"page-a", "page-b"}) EXPECT_TRUE(recorder.wait_for_exit(id)) << id;
  for (const auto& event : recorder.events()) {
    if (event.name == "terminal://exit") {
      EXPECT_LT(returned, event.at) << "kill_all waited for the children";
    }
  }
  manager.kill_all();  // nothing left: no error
}

// Closing a pane must never submit what was typed but not entered.
TEST_F(Kill, AHalfTypedLineIsNotExecuted) {
  for (const char* shell : {"/bin/bash", "/bin/dash"}) {
    const std::string id = std::string("typed-") + (shell + 5);
    const std::string marker = (home / (id + ".ran")).string();
    std::vector<std::string> args = {"-i"};
    if (std::string(shell) == "/bin/bash") args = {"--norc", "--noprofile", "-i"};
    ASSERT_TRUE(spawn(id, shell, args));
    ASSERT_TRUE(at_prompt(id)) << shell;
    ASSERT_TRUE(manager.write(id, "touch " + marker));
    ASSERT_TRUE(recorder.wait_for_output(id, "touch " + marker)) << shell;  // echoed, not entered
    manager.kill(id);
    ASSERT_TRUE(recorder.wait_for_exit(id)) << shell;
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(marker)) << shell << " ran the half-typed line";
  }
}

class Replace : public SessionTest {};

// The first session's exit watcher finds the newer session under the shared id and must leave
// it alone.
TEST_F(Replace, AReusedIdKeepsItsNewSession) {
  ASSERT_TRUE(run_sh("same", "sleep 1; printf old"));
  ASSERT_TRUE(spawn("same", "/bin/sh"));
  EXPECT_EQ(manager.session_count(), 1u);
  // The old child ends on its own; its exit event carries the shared id.
  auto exit = recorder.wait_for_exit("same");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["code"], 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(manager.session_count(), 1u);
  ASSERT_TRUE(manager.write("same", "echo new-session\n"));
  EXPECT_TRUE(recorder.wait_for_output("same", "new-session\r\n"));
  EXPECT_TRUE(manager.snapshot("same", std::nullopt));
}

class StopAll : public SessionTest {};

TEST_F(StopAll, WithNoSessionsReturnsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  stop_all_terminals(manager);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(StopAll, IdleShellsEndQuickly) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(
        spawn("sh" + std::to_string(i), i % 2 ? "/bin/dash" : "/bin/bash",
              i % 2 ? std::vector<std::string>{"-i"} : std::vector<std::string>{"--norc", "--noprofile", "-i"}));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(at_prompt("sh" + std::to_string(i)));
  const auto start = std::chrono::steady_clock::now();
  stop_all_terminals(manager);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_EQ(manager.session_count(), 0u);
  for (int i = 0; i < 3; ++i) {
    auto exit = recorder.wait_for_exit("sh" + std::to_string(i));
    ASSERT_TRUE(exit);
    EXPECT_EQ((*exit)["code"], 0);
  }
}

// Programs that ignore end-of-file are not killed; stop-all gives up on them within its bound.
TEST_F(StopAll, IsBoundedWhenProgramsDoNotEnd) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(spawn("s" + std::to_string(i), "/bin/sleep", {"9"}));
  const auto start = std::chrono::steady_clock::now();
  stop_all_terminals(manager);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 5900ms);
  EXPECT_LT(took, 9s);
  EXPECT_EQ(manager.session_count(), 0u);
}

TEST_F(StopAll, EndsSessionsSpawnedWhileItRuns) {
  ASSERT_TRUE(spawn("slow", "/bin/sleep", {"2"}));
  auto stopping = std::async(std::launch::async, [&] { stop_all_terminals(manager); });
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(spawn("late", "/bin/dash", {"-i"}));
  stopping.wait();
  EXPECT_EQ(manager.session_count(), 0u);
  auto exit = recorder.wait_for_exit("late");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["code"], 0);
}

class Busy : public SessionTest {};

TEST_F(Busy, FollowsTheMarkerOnTheScreen) {
  ASSERT_TRUE(run_sh("b", "printf 'Working... (esc to interrupt)'; sleep 1; printf '\\033[2J'; sleep 30"));
  ASSERT_TRUE(recorder.wait_until(
      [](const auto& events) {
        int seen = 0;
        for (const auto& e : events)
          if (e.name == "terminal://busy") ++seen;
        return seen >= 2;
      },
      15s));
  std::vector<testing::RecordedEvent> busy;
  for (const auto& e : events_of("b"))
    if (e.name == "terminal://busy") busy.push_back(e);
  ASSERT_EQ(busy.size(), 2u);
  EXPECT_EQ(busy[0].payload["busy"], true);
  EXPECT_EQ(busy[1].payload["busy"], false);
  EXPECT_TRUE(manager.monitor_started());
}

// However many sessions are spawned, one monitor reports: each change arrives once.
TEST_F(Busy, OneMonitorServesAllSessions) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run_sh("m" + std::to_string(i), "printf 'esc to interrupt'; sleep 30"));
  std::this_thread::sleep_for(2500ms);
  for (int i = 0; i < 3; ++i) {
    int reports = 0;
    for (const auto& e : events_of("m" + std::to_string(i)))
      if (e.name == "terminal://busy") ++reports;
    EXPECT_EQ(reports, 1) << "m" << i;
  }
}

}  // namespace
}  // namespace halvex::terminal
