#pragma once
// The two one-shot uses of an AI machine outside the coding agent: one answer to one prompt
// (commit messages, request classification, a model's readiness test) and the model list.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"
#include "local_inference/chat_stream.h"
#include "local_inference/model_catalog.h"
#include "local_inference/model_options.h"
#include "local_inference/model_queue.h"

namespace halvex::local_inference {

struct CompletionRequest {
  std::string endpoint;  // as the user typed it
  std::string model;     // blank: the machine's only model
  std::string system;    // sent unchanged, even when empty
  std::string prompt;
  std::optional<uint64_t> max_tokens;  // clamped to 128..16384; 2048 when absent
  std::string token;
  ModelOptions options;
};

inline constexpr uint64_t kDefaultCompletionTokens = 2048;

// Blocking: waits for the machine's turn in `queue`, reads its catalog, checks the model and the
// options, streams the reply and returns it trimmed. The place in the queue is left on every path.
Result<std::string> complete_once(const CompletionRequest& request, ModelQueue& queue = ModelQueue::shared(),
                                  std::chrono::milliseconds patience = kModelPatience);

// The model a request will use: the trimmed name when the catalog lists it, or the only model
// when no name is given.
Result<std::string> check_model_available(const ModelCatalog& catalog, const std::string& model);

// The `local_models` answer: {models, context, details: [{id, status, context}]}.
nlohmann::ordered_json model_list_answer(const ModelCatalog& catalog);

}  // namespace halvex::local_inference
