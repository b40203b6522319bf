#pragma once
// The voice director's native half: one turn takes what the user said and a picture of the
// open project (the panes the director opened, its missions), asks `claude` for a decision and
// hands back what to say and which actions the page should run on the terminal board. The page
// carries the actions out; this side only builds the prompt, runs the CLI, reads the decision
// and speaks its spoken part.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/chat/reply.h"
#include "framework/core/json_read.h"
#include "framework/core/result.h"

namespace halvex::agent {

struct TerminalCtx {
  std::string handle;
  std::string name;
  std::string status;
  bool busy = false;
};

struct WorkspaceCtx {
  std::string name;
  std::string path;
  std::vector<TerminalCtx> terminals;
  std::optional<std::string> branch;
};

struct MissionCtx {
  std::string label;
  std::string status;
  std::optional<std::string> result;
};

struct DirectorInput {
  std::optional<std::string> user_text;
  WorkspaceCtx workspace;
  std::vector<MissionCtx> missions;
  std::optional<nlohmann::json> observations;
};

struct DirectorReply {
  std::optional<std::string> say;
  // The model's actions, untouched: the page reads them.
  nlohmann::ordered_json actions = nlohmann::ordered_json::array();
  std::optional<std::string> layout;
  std::optional<std::string> mission_label;
  bool done = true;
};

// say, actions, layout, missionLabel, done: always all five, in that order.
nlohmann::ordered_json to_json(const DirectorReply& reply);

// The prompt of one turn; the system text leads only the first turn.
std::string director_prompt(const DirectorInput& input, bool first_turn);

// The decision inside the CLI's (trimmed) reply: the first balanced JSON object, or the whole
// text as something to say when there is none. An object nested deeper than kMaxJsonDepth is an
// error.
Result<DirectorReply> extract_director_reply(const std::string& text);

// One turn, blocking until the reply has been spoken. Errors: "cancelled", the CLI's lookup or
// launch failure, "The agent failed: …", "The agent returned no reply.", output that could not be
// read (nested too deeply, too long).
Result<DirectorReply> run_director_turn(const ReplyHost& host, const DirectorInput& input);

}  // namespace halvex::agent

namespace halvex {

// Strict reads of the turn's argument: unknown keys ignored, a missing required key is
// "missing field `key`".
template <>
struct JsonReader<agent::TerminalCtx> {
  static Result<agent::TerminalCtx> read(const json& v);
};
template <>
struct JsonReader<agent::WorkspaceCtx> {
  static Result<agent::WorkspaceCtx> read(const json& v);
};
template <>
struct JsonReader<agent::MissionCtx> {
  static Result<agent::MissionCtx> read(const json& v);
};
template <>
struct JsonReader<agent::DirectorInput> {
  static Result<agent::DirectorInput> read(const json& v);
};

}  // namespace halvex
