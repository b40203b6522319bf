#pragma once
// A turn of the built-in coding agent against an AI machine, as `thread_run` hands it over.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "thread/run_args.h"
#include "thread/thread_event.h"

namespace halvex::thread {

struct LocalRunInputs {
  std::string run_id;
  std::string cwd;     // the project folder, as received
  std::string prompt;  // the user's request, as received
  std::string model;   // as received; "" when absent
  std::string permission;
  std::string endpoint;
  std::string token;
  std::optional<local_inference::ModelOptions> model_options;
  std::vector<std::pair<std::string, std::string>> history;
  std::string check_command;
};

LocalRunInputs local_run_inputs(const ThreadRunArgs& args);

inline constexpr const char* kFolderGone = "That project folder no longer exists.";
inline constexpr const char* kLoadingStatus = "Loading model / preparing response";

// The run's thread body: waits for the AI machine, holds it for the whole agent loop, then leaves
// the queue and the registry and sends the one done event.
void run_local_agent(const RunHost& host, const ThreadRunEntry& entry, const LocalRunInputs& inputs);

// Runs the turn on its own thread; it ends by leaving the registry and sending its done event.
void start_local_run(const RunHost& host, std::shared_ptr<ThreadRunEntry> entry, LocalRunInputs inputs);

}  // namespace halvex::thread
