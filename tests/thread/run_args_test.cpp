/*
 * Tests the two steps a run request passes through. The reader turns a JSON value into
 * ThreadRunArgs or an error text, and refuse_thread_run then judges a filled ThreadRunArgs,
 * answering a sentence or nothing. The refusal test builds its struct directly, so it does not
 * depend on the reader. Both tables compare whole texts, so rewording a message breaks its row.
 */
#include "thread/run_args.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace halvex::thread;
using halvex::testing::TempDir;
using nlohmann::json;

TEST(ThreadRunArgs, ReadsEveryMemberAndIgnoresUnknownOnes) {
  auto args =
      read_thread_run_args({{"runId", "r1"},
                            {"cwd", "/p"},
                            {"prompt", " hi "},
                            {"resume", nullptr},
                            {"model", "opus"},
                            {"effort", "high"},
                            {"permission", "plan"},
                            {"engine", "local"},
                            {"endpoint", "http://127.0.0.1:1"},
                            {"token", "t"},
                            {"modelOptions", {{"temperature", 0.5}}},
                            {"history", json::array({json::array({"user", "a"}), json::array({"assistant", "b"})})},
                            {"checkCommand", "make test"},
                            {"somethingNew", 1}});
  // The members below are read through args, so a failed read has to end the test here and show
  // its error.
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->run_id, "r1");
  // The spaces around the prompt survive: reading does not trim, and deciding whether a prompt is
  // blank is left to refuse_thread_run.
  EXPECT_EQ(args->prompt, " hi ");
  // A null member counts as absent, not as a type error.
  EXPECT_FALSE(args->resume);
  EXPECT_EQ(args->model, "opus");
  EXPECT_EQ(args->engine, "local");
  ASSERT_TRUE(args->model_options);
  EXPECT_EQ(args->model_options->temperature, 0.5);
  EXPECT_FALSE(args->model_options->thinking);
  ASSERT_TRUE(args->history);
  // Each history entry arrives as a two-element array and becomes a pair. Checking the second one
  // also shows that the order of the request is kept.
  EXPECT_EQ(args->history->at(1), (std::pair<std::string, std::string>{"assistant", "b"}));
  EXPECT_EQ(args->check_command, "make test");
}

TEST(ThreadRunArgs, ReaderErrorsNameTheProblem) {
  json base = {{"runId", "r"}, {"cwd", "/p"}, {"prompt", "x"}};
  // Builds one faulty request from a fresh copy of base, so no row affects another. A discarded
  // value serves as the mark for "remove this key", because null would still leave the key
  // present.
  auto with = [&](const char* key, json value) {
    json args = base;
    if (value.is_discarded())
      args.erase(key);
    else
      args[key] = std::move(value);
    return args;
  };
  struct Case {
    // Not always an object: the last row passes a bare string to reach the error for the outer
    // record.
    json args;
    std::string error;
  } cases[] = {
      {with("runId", json::value_t::discarded), "missing field `runId`"},
      {with("prompt", json::value_t::discarded), "missing field `prompt`"},
      {with("cwd", 7), "invalid type: integer `7`, expected a string"},
      {with("model", true), "invalid type: boolean `true`, expected a string"},
      {with("history", {{"user"}}), "invalid length 1, expected a tuple of size 2"},
      {with("history", "x"), "invalid type: string \"x\", expected a sequence"},
      {with("modelOptions", 3), "invalid type: integer `3`, expected struct ModelOptions"},
      // The options record is strict even though the outer record ignores keys it does not know.
      {with("modelOptions", {{"temp", 1}}),
       "unknown field `temp`, expected one of `temperature`, `maxTokens`, `reasoningEffort`, `thinking`"},
      {with("modelOptions", {{"thinking", "off"}}), "invalid type: string \"off\", expected a boolean"},
      {with("modelOptions", {{"maxTokens", 2048.0}}), "invalid type: floating point `2048.0`, expected u64"},
      {json("text"), "invalid type: string \"text\", expected struct ThreadRunArgs"},
  };
  for (const auto& c : cases) {
    auto read = read_thread_run_args(c.args);
    // A row that reads successfully has no error text to compare, so the test stops there and
    // prints the request.
    ASSERT_FALSE(read) << c.args.dump();
    EXPECT_EQ(read.error(), c.error) << c.args.dump();
  }
}

TEST(ThreadRunArgs, ChecksRefuseInOrderWithTheirSentences) {
  // A folder that really exists, so rows about other members get past the folder check. It has to
  // outlive the loop at the end.
  TempDir project;
  // Starts from a request that would be accepted and applies one edit, so a refusal comes from
  // that edit alone.
  auto make = [&](auto&& edit) {
    ThreadRunArgs args{.run_id = "r1", .cwd = project.str(), .prompt = "Fix it"};
    edit(args);
    return refuse_thread_run(args);
  };
  const std::string invalid_model = "That model name isn't valid.";
  const std::string invalid_session = "That session id isn't valid.";
  struct Case {
    const char* what;
    std::function<void(ThreadRunArgs&)> edit;
    // Empty when the run may start.
    std::optional<std::string> refusal;
  } cases[] = {
      {"plain run", [](auto&) {}, std::nullopt},
      {"blank run id", [](auto& a) { a.run_id = " \t"; }, "Missing run id."},
      {"blank run id before blank prompt",
       [](auto& a) {
         // Both members are blank, and the run id's sentence has to win. This fixes the order of
         // these two checks.
         a.run_id = "";
         a.prompt = "";
       },
       "Missing run id."},
      {"prompt of spaces and newlines", [](auto& a) { a.prompt = " \n \n"; }, "Write a message first."},
      {"missing folder", [](auto& a) { a.cwd = "/nonexistent/halvex"; }, "That project folder no longer exists."},
      {"file as folder", [](auto& a) { a.cwd = "/etc/hostname"; }, "That project folder no longer exists."},
      {"model of allowed characters", [](auto& a) { a.model = " claude-opus-4.5[1m]_x "; }, std::nullopt},
      {"blank model", [](auto& a) { a.model = "   "; }, std::nullopt},
      {"model with inner space", [](auto& a) { a.model = "claude opus"; }, invalid_model},
      {"model with slash", [](auto& a) { a.model = "a/b"; }, invalid_model},
      {"model with colon", [](auto& a) { a.model = "qwen:7b"; }, invalid_model},
      {"model with non-ASCII letter", [](auto& a) { a.model = "mod\xc3\xa9le"; }, invalid_model},
      {"model that looks like an option", [](auto& a) { a.model = "--dangerously-skip-permissions"; }, invalid_model},
      {"any model for the local engine",
       [](auto& a) {
         // Slash, colon and space are each refused in the rows above. With the local engine the
         // same characters pass, so the model check depends on the engine.
         a.model = "qwen/coder: 7b";
         a.engine = "local";
       },
       std::nullopt},
      {"session id with slash", [](auto& a) { a.resume = "a/b"; }, invalid_session},
      {"session id checked for the local engine",
       [](auto& a) {
         // Unlike the model, the session id is checked for the local engine too.
         a.resume = "a b";
         a.engine = "local";
       },
       invalid_session},
      {"session id that looks like an option", [](auto& a) { a.resume = " -x"; }, invalid_session},
      {"model checked before session",
       [](auto& a) {
         // Both values hold a space, so the answer shows which check runs first.
         a.model = "a b";
         a.resume = "c d";
       },
       invalid_model},
      {"effort high", [](auto& a) { a.effort = "high"; }, std::nullopt},
      {"effort with a capital", [](auto& a) { a.effort = "High"; }, "That effort level isn't valid."},
      {"effort with spaces", [](auto& a) { a.effort = " low"; }, "That effort level isn't valid."},
  };
  // Comparing the optionals covers both outcomes: an unexpected refusal fails as much as a missing
  // one. A failing row does not stop the others.
  for (const auto& c : cases) EXPECT_EQ(make(c.edit), c.refusal) << c.what;
}
