/*
 * Sends one prompt to a model server and returns the whole reply, and shapes a catalog into a JSON
 * answer. A completion first takes the server's turn, then reads the catalog, settles the model,
 * builds the body and streams. Each step that fails returns its message at once, and nothing after
 * it runs.
 */
#include "local_inference/one_shot.h"

#include <algorithm>

#include "framework/core/text.h"
#include "local_inference/server_address.h"

namespace halvex::local_inference {

Result<std::string> check_model_available(const ModelCatalog& catalog, const std::string& model) {
  std::string wanted(trim_white_space(model));
  if (!wanted.empty()) {
    if (std::find(catalog.ids.begin(), catalog.ids.end(), wanted) != catalog.ids.end()) return wanted;
    return fail("`" + wanted + "` is not available on this AI machine. Refresh its model list in Settings.");
  }
  // A blank name is settled only when there is no choice to make; zero or several models both ask
  // for a default.
  if (catalog.ids.size() == 1) return catalog.ids.front();
  return fail("Choose a default model in Settings → AI Machines.");
}

Result<std::string> complete_once(const CompletionRequest& request, ModelQueue& queue,
                                  std::chrono::milliseconds patience) {
  if (trim_white_space(request.prompt).empty()) return fail("Nothing to send.");
  auto base = normalize_server_address(request.endpoint);
  if (!base) return fail(base.error());

  auto ticket = queue.join(*base);
  if (!ticket) return fail(ticket.error());
  // From here on each return gives up the place. It is held until the reply has been read, so the
  // next request for this server cannot start in between.
  QueuePlace place(queue, *ticket);
  // The wait and the stream both take a cancel flag; the stream request keeps its address, so it
  // must outlive that call.
  const std::atomic<bool> never_cancelled{false};
  if (auto turn = queue.wait_for_turn(*ticket, *base, never_cancelled); !turn) return fail(turn.error());

  auto catalog = fetch_model_catalog(*base, request.token);
  if (!catalog) return fail(catalog.error());
  auto model = check_model_available(*catalog, request.model);
  if (!model) return fail(model.error());

  // A request for 50 becomes 128 and one for 20000 becomes 16384.
  uint64_t max_tokens = request.max_tokens ? std::clamp(*request.max_tokens, kMinOutputTokens, kMaxOutputTokens)
                                           : kDefaultCompletionTokens;
  nlohmann::json body = {
      {"model", *model},
      {"messages",
       {{{"role", "system"}, {"content", request.system}}, {{"role", "user"}, {"content", request.prompt}}}},
      {"max_tokens", max_tokens},
      {"stream", true}};
  if (auto applied = apply_model_options(body, *model, request.options); !applied) return fail(applied.error());

  std::string text;
  bool hit_length = false;
  StreamRequest stream{chat_completions_url(*base), std::move(body), request.token, patience, &never_cancelled};
  if (auto streamed = stream_completion_text(stream, text, hit_length); !streamed) return fail(streamed.error());
  // Tested before the text is looked at, so a reply cut short is reported as such and its partial
  // text is dropped.
  if (hit_length) return fail("The model reached its output limit. Increase Maximum output or reduce thinking.");
  std::string answer(trim_white_space(text));
  if (answer.empty()) return fail("The model returned no answer. Try less thinking or a higher output limit.");
  return answer;
}

nlohmann::ordered_json model_list_answer(const ModelCatalog& catalog) {
  // An unknown context size is written as null, so the key is present in each case.
  auto context = [](const std::optional<uint64_t>& c) { return c ? nlohmann::ordered_json(*c) : nullptr; };
  nlohmann::ordered_json details = nlohmann::ordered_json::array();
  for (const auto& entry : catalog.entries)
    details.push_back({{"id", entry.id}, {"status", entry.status}, {"context", context(entry.context)}});
  nlohmann::ordered_json answer;
  answer["models"] = catalog.ids;
  answer["context"] = context(catalog.context);
  answer["details"] = std::move(details);
  return answer;
}

}  // namespace halvex::local_inference
