/*
 * Runs the sidecar code against real processes and small local HTTP servers, covering start,
 * health probe, address discovery and stop. start_sidecar returns a shared state with the address,
 * the token and a locked slot for the child; the stop functions take the child out of that slot
 * and reap it. Settings travel through environment variables, which belong to the whole process,
 * so each test sets them with scoped objects before it starts a child that should inherit them.
 * Process checks rely on reaping: an ended child that nobody waited for still counts as present.
 */
#include "halvexos/sidecar.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "../support/http_test.h"
#include "../support/test_support.h"

using namespace halvex;
using namespace halvex::halvexos;
using namespace halvex::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A private resource folder holding the fake sidecar, and the environment it is started with.
struct FakeSidecar {
  // The order of the members matters: each path is built from the ones above it, and the variables
  // below need url and log. Destruction runs backwards, so the environment is restored before the
  // folder goes.
  TempDir dir;
  fs::path resources = dir / "resources";
  fs::path program = resources / "halvexos-host" / "halvexos-host";
  fs::path log = dir / "sidecar.log";
  int port = free_port();
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  ScopedEnv local{"HALVEXOS_LOCAL_URL", url};
  // Cleared along with the https one, because an address in either makes start_sidecar use that
  // sidecar and start nothing.
  ScopedEnv http{"services__halvexos__http__0", std::nullopt};
  ScopedEnv https{"services__halvexos__https__0", std::nullopt};
  ScopedEnv log_env{"FAKE_SIDECAR_LOG", log.string()};

  FakeSidecar() {
    fs::create_directories(program.parent_path());
    // A private copy, so that a test can change its permissions without touching the fixture.
    fs::copy_file(fs::path(HALVEX_FIXTURES_DIR) / "halvexos-host", program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  // The record the fake wrote when it started.
  json started() {
    // Waits for the newline, not just for the file, so a half-written record is never parsed. On a
    // timeout the result is a JSON null, which callers catch with is_object.
    if (!eventually([&] { return read_file(log).find('\n') != std::string::npos; })) return nullptr;
    std::string text = read_file(log);
    return json::parse(text.substr(0, text.find('\n')));
  }
  bool healthy() {
    return eventually([&] { return probe_sidecar_health(url); });
  }
};

// Signal 0 only asks whether the process exists. A zombie still exists, so true means that the
// child has ended and has also been reaped.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Reads the pid under the lock and returns it by value, so the result stays usable after the slot
// is emptied.
std::optional<pid_t> child_pid(SidecarState& state) {
  auto slot = state.child.lock();
  if (!*slot) return std::nullopt;
  return (*slot)->pid();
}

}  // namespace

// Blanks around the address and slashes at its end are removed. If nothing is left, or the value
// is not valid UTF-8 as with the byte 0xff, the default on port 5280 is used.
TEST(SidecarUrl, ConfiguredAddressIsTrimmed) {
  struct Case {
    std::optional<std::string> value;
    std::string url;
  } cases[] = {{"  http://127.0.0.1:7000//  ", "http://127.0.0.1:7000"},
               {"http://127.0.0.1:7000", "http://127.0.0.1:7000"},
               {"\thttp://localhost:1/ \n", "http://localhost:1"},
               {"///", "http://127.0.0.1:5280"},
               {"   ", "http://127.0.0.1:5280"},
               {"", "http://127.0.0.1:5280"},
               {"http://\xff:1", "http://127.0.0.1:5280"},
               {std::nullopt, "http://127.0.0.1:5280"}};
  for (const auto& c : cases) {
    // An empty optional unsets the variable, which is a different case from setting it to an empty
    // string.
    ScopedEnv env("HALVEXOS_LOCAL_URL", c.value);
    EXPECT_EQ(sidecar_base_url(), c.url) << c.value.value_or("(unset)");
  }
}

// The http address wins over the https one, but a value of only slashes counts as unset, so the
// second row falls through to https.
TEST(SidecarStart, AnOutsideSidecarIsUsedAsItIs) {
  struct Case {
    std::optional<std::string> http, https;
    std::string url;
  } cases[] = {{"  http://127.0.0.1:9999//  ", "http://127.0.0.1:8888", "http://127.0.0.1:9999"},
               {"///", "https://127.0.0.1:8888/", "https://127.0.0.1:8888"},
               {std::nullopt, " http://127.0.0.1:7777 ", "http://127.0.0.1:7777"}};
  for (const auto& c : cases) {
    FakeSidecar fake;
    // Declared after the fake, so these values replace the unset ones the fake put in place and
    // are undone first.
    ScopedEnv http("services__halvexos__http__0", c.http);
    ScopedEnv https("services__halvexos__https__0", c.https);
    auto state = start_sidecar(fake.resources);
    EXPECT_EQ(state->url, c.url);
    EXPECT_EQ(state->token, "");
    EXPECT_FALSE(child_pid(*state));
    // A process started by mistake needs a moment to write its log; checking at once could miss
    // it.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(fake.log)) << "nothing may be started for an outside sidecar";
  }
}

TEST(SidecarStart, StartsTheBundledProgramWithItsAddressAndToken) {
  FakeSidecar fake;
  ScopedEnv https("services__halvexos__https__0", "///");  // only slashes: counts as unset
  auto state = start_sidecar(fake.resources);
  ASSERT_TRUE(child_pid(*state));
  json record = fake.started();
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(state->url, fake.url);
  // Letters, digits, underscore and hyphen can go into an HTTP header without escaping.
  EXPECT_TRUE(std::regex_match(state->token, std::regex("^[A-Za-z0-9_-]{43}$"))) << state->token;
  EXPECT_EQ(record["ASPNETCORE_URLS"], fake.url);
  EXPECT_EQ(record["DOTNET_ENVIRONMENT"], "Production");
  EXPECT_EQ(record["HALVEX_SIDECAR_TOKEN"], state->token);
  EXPECT_EQ(record["argv"], json::array());
  // The test process is the direct parent, so no shell stands between and the recorded pid is the
  // one in the slot.
  EXPECT_EQ(record["ppid"], ::getpid());
  EXPECT_EQ(record["pid"], *child_pid(*state));
  EXPECT_TRUE(fake.healthy());

  // Noted before the stop, which empties the slot.
  pid_t pid = *child_pid(*state);
  kill_sidecar_child(*state);
  EXPECT_FALSE(child_pid(*state));
  // Checked without waiting, so kill_sidecar_child must have reaped the child before it returned.
  EXPECT_TRUE(process_gone(pid));
  EXPECT_FALSE(probe_sidecar_health(fake.url));
}

TEST(SidecarStart, EveryStartHasItsOwnToken) {
  FakeSidecar fake;
  // Without a resource folder a token is still made but no process starts, so there is nothing to
  // stop afterwards.
  auto first = start_sidecar(std::nullopt);
  auto second = start_sidecar(std::nullopt);
  EXPECT_EQ(first->token.size(), 43u);
  EXPECT_NE(first->token, second->token);
}

// Each failure leaves a usable state with address and token but an empty slot, and differs only in
// what is written to stderr.
TEST(SidecarStart, MissingOrBrokenProgramLeavesNoChild) {
  FakeSidecar fake;
  std::shared_ptr<SidecarState> state;

  std::string err = capture_stderr([&] { state = start_sidecar(fake.dir / "empty"); });
  EXPECT_EQ(err, "HalvexOS: bundled sidecar not found at " + (fake.dir / "empty/halvexos-host/halvexos-host").string() +
                     "\n");
  EXPECT_EQ(state->url, fake.url);
  EXPECT_EQ(state->token.size(), 43u);
  EXPECT_FALSE(child_pid(*state));

  // The file still exists, so the search for it succeeds and the failure comes from the spawn
  // itself.
  fs::permissions(fake.program, fs::perms::owner_read | fs::perms::owner_write);
  err = capture_stderr([&] { state = start_sidecar(fake.resources); });
  EXPECT_EQ(err,
            "HalvexOS: failed to spawn sidecar at " + fake.program.string() + ": Permission denied (os error 13)\n");
  EXPECT_FALSE(child_pid(*state));

  // Without a resource folder nothing is started and nothing is said.
  err = capture_stderr([&] { state = start_sidecar(std::nullopt); });
  EXPECT_EQ(err, "");
  EXPECT_FALSE(child_pid(*state));
  EXPECT_EQ(state->token.size(), 43u);
}

TEST(SidecarStart, NoTokenMeansNoSidecar) {
  FakeSidecar fake;
  std::shared_ptr<SidecarState> state;
  // Takes the place of the default random source, so the failure can be brought about at will.
  auto broken_random = [](size_t) -> Result<std::vector<uint8_t>> { return fail("Function not implemented"); };
  std::string err = capture_stderr([&] { state = start_sidecar(fake.resources, broken_random); });
  EXPECT_EQ(err, "HalvexOS: OS RNG failed for sidecar token: Function not implemented\n");
  // The address survives, so a sidecar found later can still be addressed; only the token is
  // empty.
  EXPECT_EQ(state->url, fake.url);
  EXPECT_EQ(state->token, "");
  EXPECT_FALSE(child_pid(*state));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(fake.log)) << "a sidecar must never run without a token";
}

TEST(SidecarStop, KillsAChildThatIgnoresShutdownEvenWhenTheLockIsBroken) {
  FakeSidecar fake;
  // Must be set before the start, since the child gets its environment when it is spawned.
  ScopedEnv ignore("FAKE_IGNORE_SHUTDOWN", "1");
  auto state = start_sidecar(fake.resources);
  // Waits until the server answers; an earlier request would find nobody listening and prove
  // nothing.
  ASSERT_TRUE(fake.healthy());
  pid_t pid = *child_pid(*state);
  // Asking politely does nothing to this one.
  std::string reply =
      http_exchange(fake.port, "POST /shutdown HTTP/1.1\r\nHost: x\r\nX-Halvex-Session-Token: " + state->token +
                                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // The 200 shows that the request arrived and was accepted, so the child stays by choice. rfind
  // with position 0 tests for a prefix.
  EXPECT_EQ(reply.rfind("HTTP/1.0 200", 0), 0u) << reply;
  ::kill(pid, SIGTERM);
  // Gives SIGTERM time to work, so the next check shows that the child really ignores it.
  std::this_thread::sleep_for(300ms);
  ASSERT_FALSE(process_gone(pid));

  // The exception destroys the guard while it holds the lock, and that marks the lock as broken.
  // The stop must still reach the child through it, or the process would outlive the application.
  try {
    auto slot = state->child.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(state->child.broken());
  kill_sidecar_child(*state);
  EXPECT_TRUE(process_gone(pid));
  EXPECT_FALSE(child_pid(*state));
}

TEST(SidecarStop, AChildThatAlreadyEndedIsReapedQuietly) {
  SidecarState state;
  SpawnOptions o;
  o.argv = {"/bin/true"};
  auto child = spawn_process(o);
  ASSERT_TRUE(child);
  // Read before the child is moved into the slot.
  pid_t pid = child->pid();
  *state.child.lock() = std::move(*child);
  // Enough for the program to end. It then remains as a zombie until kill_sidecar_child waits for
  // it.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(capture_stderr([&] { kill_sidecar_child(state); }), "");
  EXPECT_TRUE(process_gone(pid));
  kill_sidecar_child(state);  // an empty slot: nothing happens
}

TEST(SidecarStop, AwaitReapsAChildThatLeavesAndKillsOneThatStays) {
  struct Case {
    bool ignore;
    bool killed;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    FakeSidecar fake;
    // Leaving takes 200 ms, well within the 2 s allowed below, so this child must not be killed
    // for being slow.
    ScopedEnv delay("FAKE_SHUTDOWN_DELAY_MS", "200");
    ScopedEnv ignore("FAKE_IGNORE_SHUTDOWN", c.ignore ? "1" : "0");
    auto state = start_sidecar(fake.resources);
    ASSERT_TRUE(fake.healthy());
    http_exchange(fake.port, "POST /shutdown HTTP/1.1\r\nHost: x\r\nX-Halvex-Session-Token: " + state->token +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Takes the child out and leaves the slot empty. The lock is held only for this statement, not
    // during the wait that follows.
    std::optional<ChildProcess> child = std::exchange(*state->child.lock(), std::nullopt);
    ASSERT_TRUE(child);
    auto status = await_sidecar_exit(std::move(*child), 2s);
    ASSERT_TRUE(status);
    EXPECT_EQ(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL, c.killed);
    // An exit code exists only for a process that ended by itself, not for one ended by a signal.
    if (!c.killed) {
      EXPECT_EQ(exit_code_of(*status), 0);
    }
  }
}

// 299 and 301 bracket the upper edge, and the 301 shows that a redirect is not counted as healthy.
TEST(SidecarHealth, OnlyA2xxAnswerIsHealthy) {
  struct Case {
    int status;
    bool healthy;
  } cases[] = {{200, true}, {204, true}, {299, true}, {301, false}, {404, false}, {500, false}};
  for (const auto& c : cases) {
    StatusServer server(c.status);
    EXPECT_EQ(probe_sidecar_health(server.url()), c.healthy) << c.status;
  }
  EXPECT_FALSE(probe_sidecar_health(""));
  // Nothing listens on a port just reported free, so the probe fails to connect rather than
  // getting a bad status.
  EXPECT_FALSE(probe_sidecar_health("http://127.0.0.1:" + std::to_string(free_port())));
}

TEST(SidecarHealth, ASlowSidecarIsNotHealthy) {
  FakeSidecar fake;
  ScopedEnv slow("FAKE_HEALTH_DELAY_MS", "4000");
  auto state = start_sidecar(fake.resources);
  // Waits for the port and not for health, because the health answer is held back for 4 s.
  ASSERT_TRUE(eventually([&] { return port_open(fake.port); }));
  // The clock starts only once the port is open, so the time measured belongs to the probe and not
  // to the start of the program.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe_sidecar_health(fake.url));
  // It gave up on the answer rather than finding nothing there.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  kill_sidecar_child(*state);
}

namespace {

// Points the data folder at a private directory. Until endpoint is called there is no discovery
// file at all.
struct Discovery {
  TempDir data;
  ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
  void endpoint(const std::string& text) { write_file(data / "HalvexOS" / "endpoint.json", text); }
};

// Builds a state that holds only an address, since the search needs no child. An empty result
// means that no candidate was healthy.
std::string resolve(const std::string& state_url) {
  SidecarState state;
  state.url = state_url;
  return resolve_live_sidecar(state);
}

}  // namespace

TEST(SidecarDiscovery, AHealthyStateAddressWinsWithoutReadingTheFile) {
  Discovery d;
  StatusServer a(204), b(200);
  // The file names a healthy server too, so only the order of the search can keep b from being
  // asked.
  d.endpoint(json{{"url", b.url()}}.dump());
  ScopedEnv local("HALVEXOS_LOCAL_URL", std::nullopt);
  EXPECT_EQ(resolve(a.url()), a.url());
  EXPECT_EQ(b.hits(), 0);
}

TEST(SidecarDiscovery, TheDiscoveryFileComesNext) {
  Discovery d;
  StatusServer b(200), c(200);
  // The blank and the slashes are trimmed as for the configured address, and the unknown key is
  // ignored.
  d.endpoint(json{{"url", " " + b.url() + "//"}, {"other", 1}}.dump());
  ScopedEnv local("HALVEXOS_LOCAL_URL", c.url());
  std::string down = "http://127.0.0.1:" + std::to_string(free_port());
  EXPECT_EQ(resolve(down), b.url());
  EXPECT_EQ(c.hits(), 0);
}

TEST(SidecarDiscovery, TheConfiguredAddressComesLast) {
  Discovery d;
  StatusServer c(200);
  ScopedEnv local("HALVEXOS_LOCAL_URL", c.url());
  std::string down = "http://127.0.0.1:" + std::to_string(free_port());
  // The empty entry writes nothing and so stands for a missing file. The others are unreadable or
  // hold no usable address, and each must let the search go on.
  for (std::string file : {"", "not json", R"({"url": 5})", R"({"url": ""})", R"({"url": "///"})", R"([1])"}) {
    if (!file.empty()) d.endpoint(file);
    EXPECT_EQ(resolve(down), c.url()) << file;
  }
}

TEST(SidecarDiscovery, AnAddressEqualToTheStatesIsProbedOnce) {
  Discovery d;
  // Always answers 500, so no candidate ends the search early and a repeated address would show up
  // as an extra hit.
  StatusServer a(500);
  ScopedEnv local("HALVEXOS_LOCAL_URL", a.url());
  int expected = 0;
  for (const std::string& file :
       std::vector<std::string>{"", R"({"url": 5})", R"({"url": "///"})", json{{"url", a.url() + "/"}}.dump()}) {
    if (!file.empty()) d.endpoint(file);
    EXPECT_EQ(resolve(a.url()), "") << file;
    // The server counts across the rounds, so the expected total grows by one each time. In the
    // last round state, file and setting all name the same address, the file with a slash that
    // trimming removes.
    EXPECT_EQ(a.hits(), ++expected) << file;
  }
}

TEST(SidecarDiscovery, TheDiscoveryFileFollowsTheDataFolder) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(sidecar_endpoint_file(), fs::path("/data/HalvexOS/endpoint.json"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(sidecar_endpoint_file(), fs::path("/home/u/.local/share/HalvexOS/endpoint.json"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    // With neither variable there is no folder to build the path from, and the result is empty
    // rather than a relative path.
    EXPECT_EQ(sidecar_endpoint_file(), std::nullopt);
  }
}

TEST(SidecarShutdown, AskedWithItsTokenTheSidecarLeavesOnItsOwnAndOneThatStaysIsKilled) {
  struct Case {
    bool ignore;
    bool killed;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    FakeSidecar fake;
    // The fake leaves only when the request carries its session token.
    ScopedEnv ignore("FAKE_IGNORE_SHUTDOWN", c.ignore ? "1" : "0");
    auto state = start_sidecar(fake.resources);
    ASSERT_TRUE(fake.healthy());
    // Asks the child to leave, waits up to the given second, kills it if it is still there, and
    // returns its wait status either way.
    auto status = shutdown_sidecar(*state, 1s);
    ASSERT_TRUE(status);
    EXPECT_EQ(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL, c.killed) << c.ignore;
    EXPECT_FALSE(child_pid(*state));
    // The slot is empty now: a second stop sends nothing and waits for nothing.
    EXPECT_EQ(shutdown_sidecar(*state, 1s), std::nullopt);
  }
}

TEST(SidecarShutdown, AnOutsideSidecarIsLeftAlone) {
  FakeSidecar fake;
  // The outside address is the one the process below listens on, so start_sidecar adopts it
  // instead of starting its own.
  ScopedEnv outside("services__halvexos__http__0", fake.url);
  SpawnOptions o;
  o.argv = {fake.program.string()};
  o.env_set = {{"ASPNETCORE_URLS", fake.url}, {"HALVEX_SIDECAR_TOKEN", "outside-token"}};
  auto running = spawn_process(o);
  ASSERT_TRUE(running);
  ASSERT_TRUE(fake.healthy());
  auto state = start_sidecar(fake.resources);
  EXPECT_FALSE(child_pid(*state));
  // An empty slot means that the process belongs to someone else, so no shutdown request goes out.
  EXPECT_EQ(shutdown_sidecar(*state, 1s), std::nullopt);
  EXPECT_TRUE(probe_sidecar_health(fake.url));
  // The test started this process and the state never held it, so it has to be ended and reaped
  // here.
  running->signal(SIGKILL);
  running->wait_for(std::nullopt);
}
