#pragma once
// Reads what a one-shot completion needs from one streamed chunk (its text, its finish reason,
// whether it is an error) in one pass over the JSON text, checking the whole text is valid JSON
// but building no document: a long reply streams thousands of chunks.
#include <optional>
#include <string>
#include <string_view>

namespace halvex::local_inference {

struct ChunkFacts {
  bool has_error = false;                    // the chunk is an object with an "error" member
  std::optional<std::string> content;        // "/choices/0/delta/content" when it is a string
  bool reasoning_is_string = false;          // "/choices/0/delta/reasoning_content" is a string
  bool reasoning_is_text = false;            // ... and not an empty one
  std::optional<std::string> finish_reason;  // "/choices/0/finish_reason" when it is a string
};

enum class ChunkScan {
  Read,     // valid JSON; `facts` filled
  Invalid,  // not one JSON value
  TooDeep,  // nested deeper than kMaxJsonDepth: refused unread
};

// `text` must be valid UTF-8. Duplicate keys behave as in a document: the last one counts.
ChunkScan scan_chunk(std::string_view text, ChunkFacts& facts);

}  // namespace halvex::local_inference
