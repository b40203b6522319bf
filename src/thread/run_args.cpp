/*
 * Turns the JSON record of a run into ThreadRunArgs and judges its values in two separate steps.
 * read_thread_run_args looks at shape and types, and its errors are reader texts.
 * refuse_thread_run then looks at what the values say, such as a blank prompt, a folder that is
 * gone or an id unfit for a command line, and answers with a sentence for the user.
 */
#include "thread/run_args.h"

#include <filesystem>

#include "framework/core/json_read.h"
#include "framework/core/text.h"

namespace halvex::thread {
namespace {

using nlohmann::json;

// Reads one member into `slot`; absent or null leaves an optional member unset.
template <class T>
Result<void> read_member(const json& object, const char* key, std::optional<T>& slot) {
  // The slot is written only after a successful read, so a failure leaves it unset.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  auto value = json_read<T>(*it);
  if (!value) return fail(value.error());
  slot = std::move(*value);
  return {};
}

// Expects an array of [role, text] pairs, such as [["user", "hi"]]. One malformed turn fails the
// whole history; an empty array is accepted. Role names are not checked here.
Result<std::vector<std::pair<std::string, std::string>>> read_history(const json& value) {
  if (!value.is_array()) return fail(detail::invalid_type(value, "a sequence"));
  std::vector<std::pair<std::string, std::string>> turns;
  for (const auto& turn : value) {
    if (!turn.is_array()) return fail(detail::invalid_type(turn, "a tuple of size 2"));
    // A turn of ["user"] gives "invalid length 1, expected a tuple of size 2".
    if (turn.size() != 2) return fail("invalid length " + std::to_string(turn.size()) + ", expected a tuple of size 2");
    auto role = json_read<std::string>(turn[0]);
    if (!role) return fail(role.error());
    auto text = json_read<std::string>(turn[1]);
    if (!text) return fail(text.error());
    turns.emplace_back(std::move(*role), std::move(*text));
  }
  return turns;
}

}  // namespace

Result<ThreadRunArgs> read_thread_run_args(const json& value) {
  if (!value.is_object()) return fail(detail::invalid_type(value, "struct ThreadRunArgs"));
  ThreadRunArgs args;
  // Read through optionals so that a missing member differs from an empty one: a missing or null
  // "prompt" is an error here, while "" passes and is left to refuse_thread_run.
  std::optional<std::string> run_id, cwd, prompt;
  std::optional<json> model_options;
  // The braces run every read, left to right, before the loop starts; the loop then returns the
  // first failure in that order. If both "runId" and "model" have the wrong type, the error is the
  // one for "runId".
  for (auto read :
       {read_member(value, "runId", run_id), read_member(value, "cwd", cwd), read_member(value, "prompt", prompt),
        read_member(value, "resume", args.resume), read_member(value, "model", args.model),
        read_member(value, "effort", args.effort), read_member(value, "permission", args.permission),
        read_member(value, "engine", args.engine), read_member(value, "endpoint", args.endpoint),
        read_member(value, "token", args.token), read_member(value, "modelOptions", model_options),
        read_member(value, "checkCommand", args.check_command)}) {
    if (!read) return fail(read.error());
  }
  if (model_options) {
    auto options = local_inference::read_model_options(*model_options);
    if (!options) return fail(options.error());
    args.model_options = std::move(*options);
  }
  if (auto it = value.find("history"); it != value.end() && !it->is_null()) {
    auto history = read_history(*it);
    if (!history) return fail(history.error());
    args.history = std::move(*history);
  }
  // A missing required member is reported after the members that are present were read.
  for (auto [key, slot] : {std::pair{"runId", &run_id}, {"cwd", &cwd}, {"prompt", &prompt}})
    if (!*slot) return fail(std::string("missing field `") + key + "`");
  args.run_id = std::move(*run_id);
  args.cwd = std::move(*cwd);
  args.prompt = std::move(*prompt);
  return args;
}

// Empty text passes, so callers must rule it out themselves. "a.b-1[x]" passes; "-p" and "a b" do
// not, nor does any non-ASCII character, since its bytes lie outside the ranges.
bool is_valid_cli_id(std::string_view trimmed) {
  if (trimmed.starts_with('-')) return false;
  for (char c : trimmed) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '[' || c == ']' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> refuse_thread_run(const ThreadRunArgs& args) {
  // Absent and blank values are not invalid: build_claude_args leaves their options out.
  auto invalid_id = [](const std::optional<std::string>& value) {
    if (!value) return false;
    auto trimmed = trim_white_space(*value);
    return !trimmed.empty() && !is_valid_cli_id(trimmed);
  };
  if (trim_white_space(args.run_id).empty()) return "Missing run id.";
  if (trim_white_space(args.prompt).empty()) return "Write a message first.";
  std::error_code ec;
  // An empty path is refused outright, and a file system error counts as a missing folder instead
  // of throwing.
  if (args.cwd.empty() || !std::filesystem::is_directory(args.cwd, ec)) return "That project folder no longer exists.";
  // The built-in agent names models its own way; only the CLI's model goes on its command line.
  if (args.engine != "local" && invalid_id(args.model)) return "That model name isn't valid.";
  if (invalid_id(args.resume)) return "That session id isn't valid.";
  // Compared without trimming, so " low" is refused; build_claude_args passes the value on exactly
  // as it stands.
  if (args.effort && *args.effort != "low" && *args.effort != "medium" && *args.effort != "high")
    return "That effort level isn't valid.";
  return std::nullopt;
}

}  // namespace halvex::thread
