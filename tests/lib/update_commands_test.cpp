// The update commands against the loopback update service, with packages signed at test time, a
// real terminal session and a started sidecar: what runs afterwards, what was installed, whether
// the restart was asked for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "halvexos/sidecar.h"
#include "lib/commands/commands.h"
#include "recording_responder.h"
#include "support/http_test.h"
#include "support/update_service.h"
#include "terminal/terminal_manager.h"

using namespace halvex;
using namespace halvex::testing;
namespace fs = std::filesystem;

namespace {

// An installed program, the application around it (a shell session, a started sidecar) and a
// restart that is only recorded.
struct Install {
  EventRecorder events;
  AppContext app = headless_app(&events);
  TempDir dir;
  fs::path program = dir / "halvex-desktop";
  std::shared_ptr<terminal::TerminalManager> terminals = std::make_shared<terminal::TerminalManager>();
  std::shared_ptr<halvexos::SidecarState> sidecar;
  int restarts = 0;

  Install() {
    write_file(program, "the running program");
    app.manage(terminals);
    EXPECT_TRUE(terminals->spawn(
        {.id = "term_1", .cwd = dir.path().string(), .shell = "/bin/sh", .cols = 80, .rows = 24}, events.emitter()));
    // A sidecar started by the application: the fake ends only when its session token comes with
    // the shutdown request.
    fs::path host = dir / "resources" / "halvexos-host" / "halvexos-host";
    fs::create_directories(host.parent_path());
    fs::copy_file(fs::path(HALVEX_FIXTURES_DIR) / "halvexos-host", host);
    fs::permissions(host, fs::perms::owner_all);
    int port = free_port();
    ScopedEnv local("HALVEXOS_LOCAL_URL", "http://127.0.0.1:" + std::to_string(port));
    sidecar = halvexos::start_sidecar(dir / "resources");
    app.manage(sidecar);
    EXPECT_TRUE(eventually([&] { return halvexos::probe_sidecar_health(sidecar->url); }));
  }
  ~Install() {
    terminal::stop_all_terminals(*terminals);
    halvexos::kill_sidecar_child(*sidecar);
  }

  Result<void> install(const UpdateService& service, const TestKey& key) {
    commands::UpdateTarget target{{service.endpoint(), key.public_key}, "0.9.6", program, [this]() -> Result<void> {
                                    ++restarts;
                                    return {};
                                  }};
    return commands::install_update_with(app, target);
  }
  bool sidecar_running() { return halvexos::probe_sidecar_health(sidecar->url) && sidecar->child.lock()->has_value(); }
};

}  // namespace

TEST(CheckForUpdates, AnswersTheRecordWithNullsWhenNothingIsOffered) {
  TestKey key;
  UpdateService service;
  struct Case {
    std::string version;
    std::optional<std::string> notes;
    std::string answer;
  } cases[] = {
      {"0.9.6", "Same.", R"({"available":false,"currentVersion":"0.9.6","latestVersion":null,"notes":null})"},
      {"0.9.5", "Older.", R"({"available":false,"currentVersion":"0.9.6","latestVersion":null,"notes":null})"},
      {"0.9.7", "Faster terminals.",
       R"({"available":true,"currentVersion":"0.9.6","latestVersion":"0.9.7","notes":"Faster terminals."})"},
      {"1.0.0", std::nullopt, R"({"available":true,"currentVersion":"0.9.6","latestVersion":"1.0.0","notes":null})"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(service.publish(key, c.version, "program " + c.version, true, c.notes));
    auto info = commands::check_for_updates_with({service.endpoint(), key.public_key}, "0.9.6");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(to_json(*info).dump(), c.answer);
  }
}

TEST(CheckForUpdates, FailuresNameTheirStep) {
  TestKey key;
  UpdateService service;
  ASSERT_TRUE(service.publish(key, "0.9.7", "program"));
  std::string dead = "http://127.0.0.1:" + std::to_string(free_port()) + "/latest.json";

  auto unavailable = commands::check_for_updates_with({service.endpoint(), "bm90IGEga2V5"}, "0.9.6");
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error(), "Updater unavailable: the public key is not a minisign key");

  auto plain = commands::check_for_updates_with({"http://updates.halvex.example/latest.json", key.public_key}, "0.9.6");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "Updater unavailable: the address http://updates.halvex.example/latest.json is not https");

  auto unreachable = commands::check_for_updates_with({dead, key.public_key}, "0.9.6");
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Couldn't check for updates: ")) << unreachable.error();

  write_file(service.root() / "latest.json.status", "500");
  auto broken = commands::check_for_updates_with({service.endpoint(), key.public_key}, "0.9.6");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Couldn't check for updates: the update service answered with status 500");

  // "No Content" is the service's way of saying there is nothing new.
  write_file(service.root() / "latest.json.status", "204");
  auto nothing = commands::check_for_updates_with({service.endpoint(), key.public_key}, "0.9.6");
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->available);
}

TEST(InstallUpdate, AVerifiedPackageReplacesTheProgramAfterTerminalsAndSidecarStopped) {
  TestKey key;
  UpdateService service;
  ASSERT_TRUE(service.publish(key, "0.9.7", "the new program"));
  Install install;
  pid_t sidecar_pid = install.sidecar->child.lock()->value().pid();

  auto done = install.install(service, key);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(install.program), "the new program");
  EXPECT_EQ(install.restarts, 1);
  EXPECT_EQ(install.terminals->session_count(), 0u);
  EXPECT_FALSE(install.sidecar->child.lock()->has_value());
  EXPECT_NE(::kill(sidecar_pid, 0), 0);
  EXPECT_EQ(service.requests(),
            (std::vector<std::string>{"GET /latest.json application/json", "GET /pkg/0.9.7 application/octet-stream"}));
}

TEST(InstallUpdate, AnythingWrongLeavesProgramSessionsAndSidecarAsTheyWere) {
  TestKey key, other;
  struct Case {
    const char* what;
    std::function<void(UpdateService&)> prepare;
    std::string error;
  } cases[] = {
      {"a changed byte",
       [&](UpdateService& s) {
         s.publish(key, "0.9.7", "the new program");
         write_file(s.package("0.9.7"), "the new progran");
       },
       "Update failed to install: the signature does not match the update"},
      {"another key", [&](UpdateService& s) { s.publish(other, "0.9.7", "the new program"); },
       "Update failed to install: the update was signed with another key"},
      {"no signature", [&](UpdateService& s) { s.publish(key, "0.9.7", "the new program", false); },
       "Update failed to install: the update has no signature"},
      {"an older version", [&](UpdateService& s) { s.publish(key, "0.9.5", "the old program"); },
       "No update is available."},
      {"the same version", [&](UpdateService& s) { s.publish(key, "0.9.6", "the same program"); },
       "No update is available."},
      {"a download that is refused",
       [&](UpdateService& s) {
         s.publish(key, "0.9.7", "the new program");
         write_file(s.root() / "pkg" / "0.9.7.status", "404");
       },
       "Update failed to install: Download request failed with status: 404"},
  };
  for (const auto& c : cases) {
    UpdateService service;
    c.prepare(service);
    Install install;
    auto done = install.install(service, key);
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error(), c.error) << c.what;
    EXPECT_EQ(read_file(install.program), "the running program") << c.what;
    EXPECT_EQ(install.restarts, 0) << c.what;
    EXPECT_EQ(install.terminals->session_count(), 1u) << c.what;
    EXPECT_TRUE(install.sidecar_running()) << c.what;
  }
}

TEST(InstallUpdate, AnInterruptedDownloadLeavesTheSessionsRunning) {
  TestKey key;
  UpdateService service;
  ASSERT_TRUE(service.publish(key, "0.9.7", std::string(256 * 1024, 'p')));
  write_file(service.root() / "pkg" / "0.9.7.cut", "1000");
  Install install;

  auto done = install.install(service, key);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Update failed to install: ")) << done.error();
  EXPECT_EQ(install.restarts, 0);
  EXPECT_EQ(read_file(install.program), "the running program");
  // The shell still answers.
  ASSERT_TRUE(install.terminals->write("term_1", "echo still-$((40+2))\n"));
  EXPECT_TRUE(eventually([&] {
    auto screen = install.terminals->snapshot("term_1", std::nullopt);
    return screen && screen->find("still-42") != std::string::npos;
  }));
  EXPECT_TRUE(install.sidecar_running());
}

TEST(InstallUpdate, AProgramFolderThatCannotBeWrittenIsReported) {
  TestKey key;
  UpdateService service;
  ASSERT_TRUE(service.publish(key, "0.9.7", "the new program"));
  Install install;
  // The program's place is taken by a folder, so the new file cannot be moved there.
  fs::remove(install.program);
  fs::create_directories(install.program / "inside");
  auto done = install.install(service, key);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Update failed to install: couldn't replace ")) << done.error();
  EXPECT_EQ(install.restarts, 0);
}
