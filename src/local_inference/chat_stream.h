#pragma once
// The streaming chat transport: one POST with `stream` true, the reply read as server-sent events
// (one JSON chunk per "data:" line, "[DONE]" last), guarded by its own deadlines and a cancel
// flag instead of a total time-out, since local models may load for minutes and then stream for
// as long as they like.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"
#include "local_inference/chunk_scan.h"

namespace halvex::local_inference {

inline constexpr const char* kCancelled = "cancelled";
inline constexpr std::chrono::milliseconds kModelPatience{900'000};
// A line still waiting for its line feed may not grow past this.
inline constexpr size_t kMaxStreamFrame = size_t{4} << 20;
// What one exchange keeps of a reply (the answer text, or the chunks handed on): far above the
// longest answer an output limit of 16,384 tokens allows, so only a server that ignores that
// limit meets it.
inline constexpr size_t kMaxReplyBytes = size_t{32} << 20;
inline constexpr const char* kReplyTooLarge = "The model's reply is larger than 32 MiB.";

struct StreamRequest {
  std::string url;  // "{base}/v1/chat/completions"
  nlohmann::json body;
  std::string token;
  std::chrono::milliseconds patience = kModelPatience;  // limit for the first data and every silence
  const std::atomic<bool>* cancel = nullptr;
};

// Cuts a byte stream into lines and hands each "data:" chunk on, either parsed into a document
// or as the few facts a one-shot completion needs (read without building a document). Stops at
// "[DONE]", or when a handler answers true (it has all it asked for) or an error. A chunk nested
// deeper than kMaxJsonDepth is refused unread.
class ModelStreamParser {
 public:
  using OnChunk = std::function<Result<bool>(nlohmann::json&)>;
  using OnFacts = std::function<Result<bool>(const ChunkFacts&)>;
  explicit ModelStreamParser(OnChunk on_chunk) : on_chunk_(std::move(on_chunk)) {}
  explicit ModelStreamParser(OnFacts on_facts) : on_facts_(std::move(on_facts)) {}

  // Processes `bytes`; true once "[DONE]" arrived or a handler had enough (nothing after it is
  // read).
  Result<bool> feed(std::string_view bytes);

 private:
  Result<bool> line(std::string_view raw);
  Result<bool> chunk(std::string_view data);
  OnChunk on_chunk_;
  OnFacts on_facts_;
  std::string pending_;
};

// Appends each chunk's "/choices/0/delta/content" to `text`; sets `hit_length` when a chunk's
// finish reason is "length". A server that streams more text or reasoning fragments than the
// body's `max_tokens` asked for has ignored that limit: reading stops there with `hit_length` set.
// The text may not grow past kMaxReplyBytes.
Result<void> stream_completion_text(const StreamRequest& request, std::string& text, bool& hit_length);

// Calls `on_text` with each chunk's content, `on_status` with "Thinking" at the first reasoning
// fragment (remembered in `thinking_sent`), and appends every chunk to `buffer` as
// "data: {compact json}\n\n". The buffer may not grow past kMaxReplyBytes.
Result<void> read_model_stream(const StreamRequest& request, const std::function<void(const std::string&)>& on_text,
                               const std::function<void(const std::string&)>& on_status, bool& thinking_sent,
                               std::string& buffer);

// "/choices/0/<member>" and "/choices/0/delta/<member>" of a chunk, or nullptr.
const nlohmann::json* first_choice_member(const nlohmann::json& chunk, std::string_view member);
const nlohmann::json* first_delta_member(const nlohmann::json& chunk, std::string_view member);

}  // namespace halvex::local_inference
