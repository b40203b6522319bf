// The one-shot model commands: one answer to one prompt, and a machine's model list. Both may
// wait (a completion waits for its machine's turn as long as another request holds it), so they
// run on the blocking pool, which grows with the waiting tasks.
#include <exception>

#include "lib/commands/commands.h"
#include "local_inference/one_shot.h"

namespace halvex::commands {

namespace li = local_inference;

Result<std::string> local_complete(std::string endpoint, std::string model, std::string system, std::string prompt,
                                   std::optional<uint64_t> max_tokens, std::optional<std::string> token,
                                   std::optional<li::ModelOptions> model_options) {
  try {
    return li::complete_once({std::move(endpoint), std::move(model), std::move(system), std::move(prompt), max_tokens,
                              token.value_or(""), model_options.value_or(li::ModelOptions{})});
  } catch (const std::exception& e) {
    return fail(std::string("Model request failed: ") + e.what());
  }
}

Result<ordered_json> local_models(const std::string& endpoint, std::optional<std::string> token) {
  try {
    auto catalog = li::fetch_model_catalog(endpoint, token.value_or(""));
    if (!catalog) return fail(catalog.error());
    return li::model_list_answer(*catalog);
  } catch (const std::exception& e) {
    return fail(std::string("Model discovery failed: ") + e.what());
  }
}

}  // namespace halvex::commands
