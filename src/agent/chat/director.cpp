#include "agent/chat/director.h"

#include "agent/chat/claude_run.h"
#include "cli/claude_cli.h"
#include "framework/core/text.h"

namespace halvex::agent {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kSystemText =
    R"(You are Halvex, a voice DIRECTOR for a software workspace, and the user is the CEO — you are their executive. You orchestrate `claude` coding agents that run inside terminals; you never write code yourself. The conversation is an ongoing back-and-forth: each user message is one quick turn that you answer immediately.

Reply with ONLY a single JSON object — no prose, no markdown, no code fences:
{
  "say": "<spoken to the user; see SPEAKING>",
  "actions": [<zero or more actions to run this turn, see ACTIONS>],
  "missionLabel": "<set ONLY when this turn opens agents to do a task; a short human name for that task>",
  "layout": "<optional terminal arrangement, see LAYOUT>",
  "done": true
}
Always set "done" to true: every turn is self-contained. The app handles the rest.

HOW WORK RUNS (important)
Agents you open with a task become a background MISSION. You do not wait for it: finish your turn at once. The app watches the agents and pings the user when the mission finishes; after that the user may ask you for a briefing. Several missions may run at the same time, and starting a new one never disturbs the ones already running.

ACTIONS
Each action has an "op" and a short "handle" that names a terminal.
{"op": "open_terminal", "handle": "api", "name": "API", "prompt": "<a clear, self-contained task>"} — opens a NEW terminal running a full `claude` agent with real file and shell access, and types the prompt in.
{"op": "prompt_terminal", "handle": "api", "text": "<a follow-up>"} — types more into an existing agent.
{"op": "read_terminal", "handle": "api"} — peeks at what a terminal currently shows.
{"op": "close_terminal", "handle": "api"} — closes a terminal.

WHAT TO DO with each message:
- A request to build or do something: dispatch a mission. Open one or more agents with precise, self-contained prompts, set "missionLabel", and say a one-line acknowledgement such as "On it — I'll ping you when it's done." Split independent work across several agents running in parallel, and open the lead agent first. Do not wait and do not read.
- A question or chit-chat: answer it in "say" with no actions.
- A status question: answer it from the MISSIONS list.
- "Brief me on <mission>": give a full executive debrief from that mission's captured RESULTS, with no actions.
- Never push, merge, rebase or open pull requests. Landing the work is the user's step; agents commit locally only when the user asks for it.

LAYOUT
The first agent you open is the lead pane.
- "main-left": the lead fills a tall pane on the left; the other agents tile into a grid on the right.
- "main-top": the lead runs across the top; the others sit in a row beneath it.
- "grid": an even grid (the default).
- "columns": side by side.
- "rows": stacked.
Leave the "layout" key out to keep the current arrangement.

SPEAKING
"say" is spoken aloud, so use no markdown, no lists and no code. Acknowledgements and answers are one short, natural sentence. A debrief leads with the outcome, then what each agent did and found (files changed, test results, errors), then the decisions you need from the user and the next actions you recommend.)";

std::string joined_result_lines(std::string_view result) {
  std::string out;
  auto text = trim_white_space(result);
  while (true) {
    size_t nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += "    ";
    out += line;
    out += '\n';
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The end of the JSON object that opens at `start` ("{"), counting braces outside strings.
std::optional<size_t> matching_brace(std::string_view text, size_t start) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '{')
      ++depth;
    else if (c == '}' && --depth == 0)
      return i;
  }
  return std::nullopt;
}

std::optional<std::string> non_blank_string(const ordered_json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (trim_white_space(text).empty()) return std::nullopt;
  return text;
}

std::optional<std::string> director_session(Agent& agent) {
  std::lock_guard g(agent.director_session_mutex);
  return agent.director_session;
}

void set_director_session(Agent& agent, std::string id) {
  std::lock_guard g(agent.director_session_mutex);
  agent.director_session = std::move(id);
}

// Strict record reading shared by the argument's records.
class Fields {
 public:
  explicit Fields(const json& v) : v_(v) {}
  template <class T>
  Result<void> required(const char* key, T& out) const {
    auto it = v_.find(key);
    if (it == v_.end()) return fail(std::string("missing field `") + key + "`");
    return assign(*it, out);
  }
  // Absent (or null) leaves `out` as it is.
  template <class T>
  Result<void> optional(const char* key, T& out) const {
    auto it = v_.find(key);
    if (it == v_.end() || it->is_null()) return {};
    return assign(*it, out);
  }

 private:
  template <class T>
  static Result<void> assign(const json& value, T& out) {
    auto read = json_read<T>(value);
    if (!read) return fail(read.error());
    out = std::move(*read);
    return {};
  }
  const json& v_;
};

#define HALVEX_TRY(expr)                                \
  do {                                                  \
    if (auto r_ = (expr); !r_) return fail(r_.error()); \
  } while (false)

}  // namespace

ordered_json to_json(const DirectorReply& reply) {
  ordered_json out;
  out["say"] = reply.say ? ordered_json(*reply.say) : ordered_json(nullptr);
  out["actions"] = reply.actions;
  out["layout"] = reply.layout ? ordered_json(*reply.layout) : ordered_json(nullptr);
  out["missionLabel"] = reply.mission_label ? ordered_json(*reply.mission_label) : ordered_json(nullptr);
  out["done"] = reply.done;
  return out;
}

std::string director_prompt(const DirectorInput& input, bool first_turn) {
  std::string p;
  if (first_turn) {
    p += kSystemText;
    p += "\n\n";
  }
  const WorkspaceCtx& ws = input.workspace;
  p += "WORKSPACE: \"" + ws.name + "\" at " + ws.path;
  if (ws.branch) {
    auto branch = trim_white_space(*ws.branch);
    if (!branch.empty()) p += " (branch " + std::string(branch) + ")";
  }
  p += "\nOpen terminals: ";
  if (ws.terminals.empty()) p += "none yet.";
  for (size_t i = 0; i < ws.terminals.size(); ++i) {
    const TerminalCtx& t = ws.terminals[i];
    if (i > 0) p += "; ";
    p += t.handle + " [" + t.name + "] — " + (t.busy ? std::string("working") : t.status);
  }
  p += "\n";
  if (input.missions.empty()) {
    p += "MISSIONS: none running.";
  } else {
    p += "MISSIONS:";
    for (const MissionCtx& m : input.missions) {
      p += "\n- \"" + m.label + "\" — " + m.status;
      if (m.result && !trim_white_space(*m.result).empty()) p += "\n  results:\n" + joined_result_lines(*m.result);
    }
  }
  p += "\n\n";
  if (input.user_text) {
    p += "USER MESSAGE:\n";
    p += trim_white_space(*input.user_text);
  } else if (input.observations) {
    p += "OBSERVATIONS (results of your last actions):\n";
    p += input.observations->dump(2);
  }
  return p;
}

Result<DirectorReply> extract_director_reply(const std::string& text) {
  DirectorReply reply;
  size_t open = text.find('{');
  if (open != std::string::npos) {
    if (auto close = matching_brace(text, open)) {
      std::string_view candidate = std::string_view(text).substr(open, *close - open + 1);
      // The actions go to the page as they came: a decision nested deeper than any real one is
      // refused, never spoken as prose.
      if (json_nesting_exceeds(candidate)) return fail("The director's reply is nested too deeply.");
      auto value = ordered_json::parse(candidate, nullptr, false);
      if (!value.is_discarded() && value.is_object()) {
        reply.say = non_blank_string(value, "say");
        auto actions = value.find("actions");
        if (actions != value.end() && actions->is_array()) reply.actions = *actions;
        reply.layout = non_blank_string(value, "layout");
        reply.mission_label = non_blank_string(value, "missionLabel");
        auto done = value.find("done");
        reply.done = done != value.end() && done->is_boolean() ? done->get<bool>() : true;
        return reply;
      }
    }
  }
  reply.say = text;
  return reply;
}

Result<DirectorReply> run_director_turn(const ReplyHost& host, const DirectorInput& input) {
  Agent& agent = *host.agent;
  AgentConfig config = snapshot_agent_config(agent);
  if (input.user_text) agent.cancel->store(false);
  if (agent.cancel->load()) return fail(std::string(kCancelledText));
  emit_agent_state(host.emit, "thinking");
  std::optional<std::string> session = director_session(agent);
  std::string prompt = director_prompt(input, !session.has_value());

  RunResult run = run_claude(host, prompt, session, config, [](const std::string&) {});
  if (run.error) return fail(*run.error);
  if (agent.cancel->load()) return fail(std::string(kCancelledText));
  auto trimmed = std::string(trim_white_space(run.reply));
  if (trimmed.empty()) {
    if (!trim_white_space(run.error_output).empty()) return fail(failure_text(run.error_output));
    return fail("The agent returned no reply.");
  }
  auto extracted = extract_director_reply(trimmed);
  if (!extracted) return fail(extracted.error());
  if (run.session) set_director_session(agent, *run.session);

  DirectorReply& reply = *extracted;
  if (reply.say && !agent.cancel->load()) {
    auto say = std::string(trim_white_space(*reply.say));
    if (!say.empty()) {
      if (host.emit) host.emit(std::string(kReplyDoneEvent), say);
      if (config.speak_replies) {
        emit_agent_state(host.emit, "speaking");
        speak_sentences(host.speak, say, config.voice, config.speed, agent.cancel);
      }
    }
  }
  emit_agent_state(host.emit, "idle");
  return extracted;
}

}  // namespace halvex::agent

namespace halvex {

using namespace agent;

Result<TerminalCtx> JsonReader<TerminalCtx>::read(const json& v) {
  if (!v.is_object()) return fail(detail::invalid_type(v, "struct TerminalCtx"));
  Fields f(v);
  TerminalCtx out;
  HALVEX_TRY(f.required("handle", out.handle));
  HALVEX_TRY(f.required("name", out.name));
  HALVEX_TRY(f.optional("status", out.status));
  HALVEX_TRY(f.optional("busy", out.busy));
  return out;
}

Result<WorkspaceCtx> JsonReader<WorkspaceCtx>::read(const json& v) {
  if (!v.is_object()) return fail(detail::invalid_type(v, "struct WorkspaceCtx"));
  Fields f(v);
  WorkspaceCtx out;
  HALVEX_TRY(f.required("name", out.name));
  HALVEX_TRY(f.required("path", out.path));
  HALVEX_TRY(f.optional("terminals", out.terminals));
  HALVEX_TRY(f.optional("branch", out.branch));
  return out;
}

Result<MissionCtx> JsonReader<MissionCtx>::read(const json& v) {
  if (!v.is_object()) return fail(detail::invalid_type(v, "struct MissionCtx"));
  Fields f(v);
  MissionCtx out;
  HALVEX_TRY(f.required("label", out.label));
  HALVEX_TRY(f.required("status", out.status));
  HALVEX_TRY(f.optional("result", out.result));
  return out;
}

Result<DirectorInput> JsonReader<DirectorInput>::read(const json& v) {
  if (!v.is_object()) return fail(detail::invalid_type(v, "struct DirectorInput"));
  Fields f(v);
  DirectorInput out;
  HALVEX_TRY(f.optional("userText", out.user_text));
  HALVEX_TRY(f.required("workspace", out.workspace));
  HALVEX_TRY(f.optional("missions", out.missions));
  if (auto it = v.find("observations"); it != v.end() && !it->is_null()) out.observations = *it;
  return out;
}

}  // namespace halvex
