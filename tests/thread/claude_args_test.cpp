/*
 * These tests check the command line given to the CLI as an exact, ordered list of arguments. The
 * expected lists are put together from small pieces, with the permission rules taken from
 * build_allowed_tools() itself. The first test therefore pins the rule count and three of its
 * entries, and the second pins where the rules land among the other options.
 */
#include <gtest/gtest.h>

#include "thread/claude_run.h"

using namespace halvex::thread;

namespace {
using Args = std::vector<std::string>;
// These four arguments open each expected list, and they are the whole list when the permission is
// unknown or the model and resume are blank.
const Args kHead = {"-p", "--output-format", "stream-json", "--verbose"};

Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The flag is repeated before each rule, so 44 rules add 88 arguments after the two for the mode.
Args accept_edits_rules() {
  Args out = {"--permission-mode", "acceptEdits"};
  for (const auto& rule : build_allowed_tools()) out.insert(out.end(), {"--allowedTools", rule});
  return out;
}
}  // namespace

TEST(ClaudeArgs, AllowedToolsAreTheFortyFourRulesInOrder) {
  auto rules = build_allowed_tools();
  ASSERT_EQ(rules.size(), 44u);
  EXPECT_EQ(rules.front(), "Bash(git status:*)");
  EXPECT_EQ(rules[22], "Bash(node --test:*)");
  EXPECT_EQ(rules.back(), "Bash(gradle build:*)");
}

TEST(ClaudeArgs, ArgumentListFollowsPermissionModelEffortAndResume) {
  struct Case {
    const char* what;
    ThreadRunArgs args;
    Args expected;
  } cases[] = {
      {"nothing set", {}, kHead},
      {"accept edits", {.permission = "acceptEdits"}, concat({kHead, accept_edits_rules()})},
      {"everything",
       {.resume = " abc ", .model = " opus ", .effort = "high", .permission = "acceptEdits"},
       concat({kHead, {"--model", "opus", "--effort", "high"}, accept_edits_rules(), {"--resume", "abc"}})},
      {"plan with resume",
       {.resume = "sess-1", .permission = "plan"},
       concat({kHead, {"--permission-mode", "plan", "--resume", "sess-1"}})},
      {"full", {.permission = "full"}, concat({kHead, {"--dangerously-skip-permissions"}})},
      {"unknown permission", {.permission = "bypass"}, kHead},
      {"blank model and resume", {.resume = "  ", .model = " \t"}, kHead},
      {"effort only", {.effort = "low"}, concat({kHead, {"--effort", "low"}})},
  };
  for (const auto& c : cases) EXPECT_EQ(build_claude_args(c.args), c.expected) << c.what;
  // acceptEdits with model, effort and resume: 4 + 2 + 2 + 2 + 88 + 2 arguments.
  EXPECT_EQ(cases[2].expected.size(), 100u);
}
