// The one-shot model commands: one answer to one prompt, and a machine's model list. Both run
// on the blocking pool (the dispatcher puts async commands there); a completion may wait there
// for its machine's turn as long as another request holds it.
#include <exception>

#include "lib/command_args.h"
#include "lib/commands/commands.h"
#include "local_inference/one_shot.h"

namespace halvex::commands {

namespace li = local_inference;

namespace {

Result<li::CompletionRequest> read_completion(const CommandArgs& args) {
  li::CompletionRequest request;
  auto endpoint = args.required<std::string>("endpoint");
  if (!endpoint) return fail(endpoint.error());
  auto model = args.required<std::string>("model");
  if (!model) return fail(model.error());
  auto system = args.required<std::string>("system");
  if (!system) return fail(system.error());
  auto prompt = args.required<std::string>("prompt");
  if (!prompt) return fail(prompt.error());
  auto max_tokens = args.optional<uint64_t>("maxTokens");
  if (!max_tokens) return fail(max_tokens.error());
  auto token = args.optional<std::string>("token");
  if (!token) return fail(token.error());
  auto options = args.optional<li::ModelOptions>("modelOptions");
  if (!options) return fail(options.error());
  return li::CompletionRequest{std::move(*endpoint), std::move(*model), std::move(*system), std::move(*prompt),
                               *max_tokens,          token->value_or(""), options->value_or(li::ModelOptions{})};
}

}  // namespace

void local_complete(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto completion = read_completion(args);
  if (!completion) return request.responder->reject(completion.error());
  try {
    auto answer = li::complete_once(*completion);
    if (!answer) return request.responder->reject(answer.error());
    request.responder->resolve(std::move(*answer));
  } catch (const std::exception& e) {
    request.responder->reject(std::string("Model request failed: ") + e.what());
  }
}

void local_models(const ShellHandle& app, InvokeRequest& request) {
  CommandArgs args(app, request);
  auto endpoint = args.required<std::string>("endpoint");
  if (!endpoint) return request.responder->reject(endpoint.error());
  auto token = args.optional<std::string>("token");
  if (!token) return request.responder->reject(token.error());
  try {
    auto catalog = li::fetch_model_catalog(*endpoint, token->value_or(""));
    if (!catalog) return request.responder->reject(catalog.error());
    request.responder->resolve(json::parse(li::model_list_answer(*catalog).dump()));
  } catch (const std::exception& e) {
    request.responder->reject(std::string("Model discovery failed: ") + e.what());
  }
}

}  // namespace halvex::commands
