#pragma once
// One tool-calling turn of the local coding agent: the whole conversation and the tool
// definitions go out, the streamed reply comes back folded into its text, its reasoning, the tool
// calls reassembled from their fragments, the token usage and whether it was cut off.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"
#include "local_inference/chat_stream.h"
#include "local_inference/model_options.h"

namespace halvex::local_inference {

struct ToolCall {
  std::string id;            // the model's id, else "call_{index}"
  std::string name;          // never empty
  nlohmann::json arguments;  // parsed; {} when blank; {"__malformed": raw} when not JSON
};

struct ChatTurn {
  std::string content;
  std::string reasoning;
  std::vector<ToolCall> tool_calls;  // in order of first appearance; empty when truncated
  uint64_t prompt_tokens = 0;
  uint64_t completion_tokens = 0;
  bool truncated = false;  // the reply hit its output limit
};

inline constexpr uint64_t kTurnOutputTokens = 8192;

struct ChatTurnRequest {
  std::string endpoint;  // as stored; normalised here
  std::string model;
  std::string token;
  ModelOptions options;
  std::vector<nlohmann::json> messages;  // sent unchanged
  nlohmann::json tools;                  // a non-empty array, or anything else for none
  std::chrono::milliseconds patience = kModelPatience;
};

// Blocking. The caller already holds the server in the model queue. `on_text` receives each
// visible fragment, `on_status` "Thinking" once when reasoning starts; both run on this thread.
Result<ChatTurn> stream_chat_turn(const ChatTurnRequest& request, const std::atomic<bool>& cancel,
                                  const std::function<void(const std::string&)>& on_text,
                                  const std::function<void(const std::string&)>& on_status);

// The request body of a turn, options applied.
Result<nlohmann::json> chat_turn_body(const ChatTurnRequest& request);

// Folds the chunks that read_model_stream gathered ("data: {}\n\n" each) into a turn.
Result<ChatTurn> fold_chat_chunks(const std::string& buffer, const std::atomic<bool>& cancel);

}  // namespace halvex::local_inference
