#pragma once
// Removing a model's reasoning text from OpenAI-style chat answers, so a client that cannot read
// reasoning fields sees only the visible answer. Whole bodies are rewritten at once; event streams
// line by line as their bytes arrive, reporting when the answer enters and leaves its reasoning.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvex::model_proxy {

// The longest event-stream line kept while waiting for its end; a stream past it is broken off.
inline constexpr size_t kMaxStreamLine = 4 * 1024 * 1024;
// Answers nested deeper than this are never parsed (no real chat answer comes near it).
inline constexpr size_t kMaxAnswerNesting = 128;

// The body without "reasoning_content" and "reasoning" in any choices[].message; nothing when
// the body is to pass exactly as received (nothing removed, not JSON, no "choices" array).
std::optional<std::string> strip_reasoning_from_body(std::string_view body);

// One event-stream answer's rewriter. Lines that carry only reasoning are dropped, lines that
// carry reasoning and something visible are rewritten without it, every other line passes as is.
class ReasoningStreamFilter {
 public:
  // Called with true when the answer starts reasoning and false when it stops (or ends while
  // reasoning).
  explicit ReasoningStreamFilter(std::function<void(bool)> on_thinking);

  // Appends to `out` the output for one piece of the answer: its complete lines, rewritten. Bytes
  // after the last line break wait for the next piece. False when the waiting line has grown past
  // kMaxStreamLine: nothing of it is kept and the stream cannot go on.
  bool feed(std::string_view piece, std::string& out);
  // The same, returning the output (a stream that grew too long yields what came before it).
  std::string feed(std::string_view piece);
  // The answer ended (or broke off): a pending partial line is discarded and the thinking report
  // is closed.
  void finish();

 private:
  // Complete lines (each ending in "\n") in order.
  void take_lines(std::string_view lines, std::string& out);
  void take_line(std::string_view line, std::string& out);

  std::function<void(bool)> on_thinking_;
  std::string pending_;
  bool thinking_ = false;
  bool finished_ = false;
  bool overflowed_ = false;
};

}  // namespace halvex::model_proxy
