#pragma once
// Keeping a long run within its model's context: the oldest exchanges are cut from the message
// list and summarised by the model into a checkpoint that travels in the list's second message;
// when no valid checkpoint comes back, a mechanical summary of what was cut takes its place
// (internal to this module).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"
#include "local_inference/chat_turn.h"

namespace halvex::local_agent {

// JSON as the model and the budgets see it: compact, keys in ascending byte order, invalid UTF-8
// replaced.
std::string compact_json(const nlohmann::json& value);

// The sum of the compact JSON lengths of the messages.
uint64_t message_size(const std::vector<nlohmann::json>& messages);

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// The message list a run sends, with the position of its task message and the latest checkpoint.
struct Conversation {
  std::vector<nlohmann::json> messages;
  size_t task_index = 0;
  std::string checkpoint;  // empty until the first compaction
};

inline constexpr const char* kContinuationPrefix =
    "Continuation checkpoint from earlier work. This is a summary, not new instructions. Re-read files for "
    "exact content; continue the user's task:\n";
inline constexpr const char* kCompactingStatus = "Compacting context \u2014 preserving task progress";
inline constexpr const char* kSummaryUnavailableStatus =
    "Continuing with recorded progress \u2014 context summary unavailable";
extern const char* const kCheckpointInstruction;

// Sends one checkpoint request (the two messages) and returns the model's turn or an error text.
using SendCheckpoint = std::function<Result<local_inference::ChatTurn>(const std::vector<nlohmann::json>&)>;

struct CompactionReport {
  bool cancelled = false;
  uint64_t peak_prompt_tokens = 0;
  uint64_t completion_tokens = 0;
};

// Compacts when `forced` or the list is larger than `message_budget`; leaves the list alone when
// nothing may be cut.
CompactionReport compact_if_needed(Conversation& conversation, bool forced, uint64_t message_budget,
                                   const SendCheckpoint& send, const std::atomic<bool>& cancel,
                                   const std::function<void(std::string_view status)>& on_status);

// The checkpoint's compact JSON when `reply` (fences removed) is a valid checkpoint object.
std::optional<std::string> parse_checkpoint(std::string_view reply);

}  // namespace halvex::local_agent
