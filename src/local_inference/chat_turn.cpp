/*
 * Runs one model turn that may call tools: it builds the request body, streams the reply while
 * recording its chunks, then folds the recording into one ChatTurn. Folding starts only after the
 * stream has ended successfully, so the callbacks have already delivered their text when a folding
 * error is returned. Tool calls arrive in fragments, which are gathered by index and parsed only
 * when the whole recording has been read.
 */
#include "local_inference/chat_turn.h"

#include <map>

#include "framework/core/json_read.h"
#include "framework/core/text.h"
#include "local_inference/server_address.h"

namespace halvex::local_inference {
namespace {

using json = nlohmann::json;

struct PartialCall {
  std::string id, name, arguments;
};

bool known_finish_reason(const std::string& r) {
  return r == "stop" || r == "length" || r == "tool_calls" || r == "function_call";
}

// A missing, negative or non-integer index counts as "0", so a call streamed without one still
// gathers its fragments under a single key.
std::string call_key(const json& fragment) {
  auto index = fragment.find("index");
  if (index != fragment.end() && index->is_number_unsigned()) return std::to_string(index->get<uint64_t>());
  return "0";
}

// Empty counts as absent, so a later fragment with an empty id or name can't wipe the one already
// stored. The pointer refers into object and is valid only as long as that is.
const std::string* non_empty_string(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// Arguments nested deeper than any tool takes are refused before they are parsed: the loop would
// write them back to the model and into the transcript.
Result<json> parse_arguments(const std::string& text) {
  // A tool without arguments may stream none at all, which reads as an empty object. Text that
  // isn't JSON is kept under "__malformed" rather than failing the turn, and valid JSON of any
  // type is returned as it is.
  if (trim_white_space(text).empty()) return json::object();
  if (json_nesting_exceeds(text)) return fail("The model's tool call arguments are nested too deeply.");
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return json{{"__malformed", text}};
  return parsed;
}

}  // namespace

Result<json> chat_turn_body(const ChatTurnRequest& request) {
  json body = {{"model", request.model},
               {"messages", request.messages},
               {"stream", true},
               {"max_tokens", kTurnOutputTokens},
               {"stream_options", {{"include_usage", true}}}};
  // tool_choice goes in only together with tools; an empty list leaves both out.
  if (request.tools.is_array() && !request.tools.empty()) {
    body["tools"] = request.tools;
    body["tool_choice"] = "auto";
  }
  if (auto applied = apply_model_options(body, request.model, request.options); !applied) return fail(applied.error());
  return body;
}

Result<ChatTurn> stream_chat_turn(const ChatTurnRequest& request, const std::atomic<bool>& cancel,
                                  const std::function<void(const std::string&)>& on_text,
                                  const std::function<void(const std::string&)>& on_status) {
  // The body and the address are both settled before anything is sent, so bad options or a bad
  // endpoint fail without network traffic.
  auto body = chat_turn_body(request);
  if (!body) return fail(body.error());
  auto base = normalize_server_address(request.endpoint);
  if (!base) return fail(base.error());

  StreamRequest stream{chat_completions_url(*base), std::move(*body), request.token, request.patience, &cancel};
  bool thinking_sent = false;
  std::string buffer;
  if (auto streamed = read_model_stream(stream, on_text, on_status, thinking_sent, buffer); !streamed)
    return fail(streamed.error());
  return fold_chat_chunks(buffer, cancel);
}

Result<ChatTurn> fold_chat_chunks(const std::string& chunks, const std::atomic<bool>& cancel) {
  // The recording holds only JSON chunks, so the end mark is added here.
  std::string buffer = chunks + "data: [DONE]\n\n";
  ChatTurn turn;
  std::map<std::string, PartialCall> partial;
  // Keeps the order in which calls first appeared. The map sorts its keys as text and would put
  // "10" before "2".
  std::vector<std::string> order;

  std::string_view rest = buffer;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the same line would be read forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (cancel.load()) return fail(kCancelled);
    if (!line.starts_with("data:")) continue;
    std::string_view data = trim_white_space(line.substr(5));
    if (data == "[DONE]") break;
    if (json_nesting_exceeds(data)) continue;
    json chunk = json::parse(data, nullptr, false);
    if (chunk.is_discarded()) continue;

    if (const json* reason = first_choice_member(chunk, "finish_reason"); reason && reason->is_string()) {
      const std::string& r = reason->get_ref<const std::string&>();
      if (!known_finish_reason(r)) return fail("The model response ended before completion (" + r + ").");
      // The loop carries on after a cut-off, because the token counts may come in a later chunk.
      if (r == "length") turn.truncated = true;
    }
    // Read before the delta is looked up: the chunk that carries usage usually has an empty
    // choices list and would be skipped below.
    if (auto usage = chunk.is_object() ? chunk.find("usage") : chunk.end();
        usage != chunk.end() && usage->is_object()) {
      if (auto p = usage->find("prompt_tokens"); p != usage->end() && p->is_number_unsigned())
        turn.prompt_tokens = p->get<uint64_t>();
      if (auto c = usage->find("completion_tokens"); c != usage->end() && c->is_number_unsigned())
        turn.completion_tokens = c->get<uint64_t>();
    }
    const json* delta = first_choice_member(chunk, "delta");
    if (!delta || !delta->is_object()) continue;
    if (const std::string* content = non_empty_string(*delta, "content")) turn.content += *content;
    if (auto r = delta->find("reasoning_content"); r != delta->end() && r->is_string())
      turn.reasoning += r->get_ref<const std::string&>();
    auto calls = delta->find("tool_calls");
    if (calls == delta->end() || !calls->is_array()) continue;
    for (const json& fragment : *calls) {
      std::string key = call_key(fragment);
      auto [slot, inserted] = partial.try_emplace(key);
      if (inserted) order.push_back(key);
      // An id or name replaces the earlier one, while arguments are joined: the pieces {"path":
      // and "src"} become one JSON text, parsed after the loop.
      if (const std::string* id = non_empty_string(fragment, "id")) slot->second.id = *id;
      auto function = fragment.find("function");
      if (function == fragment.end() || !function->is_object()) continue;
      if (const std::string* name = non_empty_string(*function, "name")) slot->second.name = *name;
      if (auto args = function->find("arguments"); args != function->end() && args->is_string())
        slot->second.arguments += args->get_ref<const std::string&>();
    }
  }

  // A cut-off reply may hold half-written arguments, so it is returned before any call is parsed,
  // with tool_calls empty, and is also exempt from the empty-response check.
  if (turn.truncated) return turn;
  for (const std::string& key : order) {
    PartialCall& call = partial[key];
    if (call.name.empty()) continue;
    auto arguments = parse_arguments(call.arguments);
    if (!arguments) return fail(arguments.error());
    // A call that came without an id gets one from its key, such as "call_0".
    turn.tool_calls.push_back({call.id.empty() ? "call_" + key : call.id, call.name, std::move(*arguments)});
  }
  // Reasoning alone doesn't count as an answer; there must be visible text or at least one named
  // tool call.
  if (trim_white_space(turn.content).empty() && turn.tool_calls.empty())
    return fail("The model returned an empty response without completing the task.");
  return turn;
}

}  // namespace halvex::local_inference
