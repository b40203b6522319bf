#pragma once
// The argument record of `thread_run` and the checks made before anything is started.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/json_read.h"
#include "framework/core/result.h"
#include "local_inference/model_options.h"

namespace halvex::thread {

struct ThreadRunArgs {
  std::string run_id;                 // "runId": the registry key and the id on every event of the run
  std::string cwd;                    // the project folder the agent works in
  std::string prompt;                 // the full message of this turn, passed on untrimmed
  std::optional<std::string> resume;  // CLI session id to continue
  std::optional<std::string> model;
  std::optional<std::string> effort;      // "low", "medium" or "high"
  std::optional<std::string> permission;  // "acceptEdits", "plan", "full"; anything else: no flag
  std::optional<std::string> engine;      // "local" selects the built-in agent, anything else the CLI
  std::optional<std::string> endpoint;    // AI machine address (built-in agent only)
  std::optional<std::string> token;       // AI machine bearer token (built-in agent only)
  // Per-request model options (built-in agent only), read strictly with the record so that a key
  // or type the model client would refuse stops the call before a run starts. Whether the model
  // takes them is checked when they are applied.
  std::optional<local_inference::ModelOptions> model_options;
  std::optional<std::vector<std::pair<std::string, std::string>>> history;  // earlier [role, text] turns
  std::optional<std::string> check_command;  // allowed verbatim by the built-in agent's shell
};

// Reads the record; the error is the reader's own text, e.g. "missing field `runId`" or
// "invalid type: integer `3`, expected a string". Keys it does not know are ignored, except inside
// `modelOptions`, whose record is strict.
Result<ThreadRunArgs> read_thread_run_args(const nlohmann::json& value);

// The first refusal of the checks that need no registry, as the sentence the user sees.
std::optional<std::string> refuse_thread_run(const ThreadRunArgs& args);

// Model names and session ids: ASCII letters, digits and "-._[]", never beginning with "-" (so
// a value can never be taken for an option of the CLI).
bool is_valid_cli_id(std::string_view trimmed);

}  // namespace halvex::thread

namespace halvex {

// Commands read the record like any other argument type.
template <>
struct JsonReader<thread::ThreadRunArgs> {
  static Result<thread::ThreadRunArgs> read(const nlohmann::json& v) { return thread::read_thread_run_args(v); }
};

}  // namespace halvex
