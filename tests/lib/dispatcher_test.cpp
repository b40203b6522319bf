#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include "lib/command_args.h"
#include "lib/commands/commands.h"
#include "recording_responder.h"

using namespace halvex;
using namespace halvex::testing;

TEST(Dispatcher, MatchesNamesExactly) {
  struct Case {
    const char* name;
    bool known;
  } cases[] = {
      {"git_stage", true},
      {"snip_save_clipboard_image", true},  // 25 bytes, the longest
      {"agent_say", true},                  // 9 bytes, the shortest
      {"Git_stage", false},                 // case
      {"git-stage", false},                 // hyphen
      {"git_stage ", false},                // trailing blank
      {"", false},
      {"git_stag", false},                    // 8 bytes
      {"snip_save_clipboard_imagex", false},  // 26 bytes
      {"git_stagx", false},                   // right length, no such name
      {"plugin:event|listen", false},
  };
  for (const auto& c : cases) EXPECT_EQ(find_command(c.name) != nullptr, c.known) << '"' << c.name << '"';
  EXPECT_EQ(command_table().size(), 73u);
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  auto app = headless_app();
  Call call("Get_home_dir", json::object());
  EXPECT_FALSE(dispatch_command(app, call.request));
  EXPECT_EQ(call.responder->count(), 0);
}

namespace {
struct Extracted {
  std::string error;
};

// Reads like a wrapper of `git_stage` {path, files} would.
std::string read_git_stage(const json& args, bool bytes = false) {
  auto app = headless_app();
  Call call("git_stage", args, bytes);
  CommandArgs a(app, call.request);
  auto path = a.required<std::string>("path");
  if (!path) return path.error();
  auto files = a.required<std::vector<std::string>>("files");
  if (!files) return files.error();
  auto note = a.optional<std::string>("maxRows");
  if (!note) return note.error();
  return "ok";
}
}  // namespace

TEST(CommandArgs, ExactTextsInDeclarationOrder) {
  struct Case {
    json args;
    bool bytes;
    std::string expected;
  } cases[] = {
      {{{"path", "/p"}, {"files", {"a"}}}, false, "ok"},
      {{{"path", "/p"}},
       false,
       "invalid args `files` for command `git_stage`: command git_stage missing required key files"},
      {{{"path", "/p"}, {"files", "a"}},
       false,
       "invalid args `files` for command `git_stage`: invalid type: string \"a\", expected a sequence"},
      {json::object(), false,
       "invalid args `path` for command `git_stage`: command git_stage missing required key path"},
      {{{"Path", "/p"}, {"files", {"a"}}},
       false,
       "invalid args `path` for command `git_stage`: command git_stage missing required key path"},
      {json::array(), false,
       "invalid args `path` for command `git_stage`: command git_stage missing required key path"},
      {{{"path", nullptr}},
       false,
       "invalid args `path` for command `git_stage`: invalid type: null, expected a string"},
      {{{"path", "/p"}, {"files", {"a"}}, {"maxRows", nullptr}, {"extra", 1}}, false, "ok"},
      {{{"path", "/p"}},
       true,
       "invalid args `path` for command `git_stage`: command git_stage expected a value for key path but the IPC call "
       "used a bytes payload"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_git_stage(c.args, c.bytes), c.expected) << c.args.dump();
}

TEST(CommandArgs, SnakeCaseKeysCountAsAbsent) {
  auto app = headless_app();
  Call call("terminal_snapshot", {{"id", "t"}, {"max_rows", 5}});
  CommandArgs a(app, call.request);
  auto rows = a.optional<uint32_t>("maxRows");
  ASSERT_TRUE(rows);
  EXPECT_FALSE(rows->has_value());
}

TEST(CommandArgs, MissingStateNamesFieldAndCommand) {
  struct NeverRegistered {};
  auto app = headless_app();
  Call call("terminal_write", json::object());
  CommandArgs a(app, call.request);
  auto s = a.state<NeverRegistered>("state");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(),
            "state not managed for field `state` on command `terminal_write`. You must call `.manage()` before using "
            "this command");
  app.manage(std::make_shared<NeverRegistered>());
  EXPECT_TRUE(a.state<NeverRegistered>("state"));
}

TEST(ManagedState, FirstRegistrationWins) {
  auto app = headless_app();
  EXPECT_TRUE(app.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(app.manage(std::make_shared<int>(2)));
  EXPECT_EQ(*app.state<int>(), 1);
}
