#include "model_proxy/reasoning_filter.h"

#include <cstring>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "framework/core/json_read.h"
#include "framework/core/text.h"

namespace halvex::model_proxy {

using ordered_json = nlohmann::ordered_json;

namespace {

constexpr std::initializer_list<const char*> kReasoningKeys = {"reasoning_content", "reasoning"};

// Parses without recursing past the depth a hostile answer could use to exhaust the stack; key
// order is kept so a rewritten answer differs from the original only by what was removed.
std::optional<ordered_json> parse_bounded(std::string_view text) {
  if (json_nesting_exceeds(text, kMaxAnswerNesting)) return std::nullopt;
  ordered_json value = ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool erase_reasoning(ordered_json& object) {
  bool removed = false;
  for (const char* key : kReasoningKeys) removed |= object.erase(key) > 0;
  return removed;
}

std::optional<std::string> compact(const ordered_json& value) {
  try {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::strict);
  } catch (const ordered_json::exception&) {
    return std::nullopt;
  }
}

bool is_valid_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

// Whether `text` could name a reasoning key once parsed: it holds the key's bytes, or an escape
// that spells a plain letter or "_" ("\u0072easoning"), which no server writes for any other
// reason. Text that cannot is passed on without being parsed. Both searches start from a byte
// that is rare in chat answers ("g", the backslash), which memchr finds many times faster than a general
// substring search.
bool may_carry_reasoning(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, 'g', static_cast<size_t>(end - p)))); ++p)
    if (p - begin >= 8 && std::memcmp(p - 8, "reasonin", 8) == 0) return true;
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)))); ++p)
    if (end - p >= 5 && p[1] == 'u' && p[2] == '0' && p[3] == '0' && p[4] >= '5' && p[4] <= '7') return true;
  return false;
}

}  // namespace

std::optional<std::string> strip_reasoning_from_body(std::string_view body) {
  if (body.empty()) return std::nullopt;
  auto value = parse_bounded(body);
  if (!value || !value->is_object()) return std::nullopt;
  auto choices = value->find("choices");
  if (choices == value->end() || !choices->is_array()) return std::nullopt;
  bool removed = false;
  for (auto& choice : *choices) {
    if (!choice.is_object()) continue;
    auto message = choice.find("message");
    if (message != choice.end() && message->is_object()) removed |= erase_reasoning(*message);
  }
  if (!removed) return std::nullopt;
  return compact(*value);
}

ReasoningStreamFilter::ReasoningStreamFilter(std::function<void(bool)> on_thinking)
    : on_thinking_(std::move(on_thinking)) {}

bool ReasoningStreamFilter::feed(std::string_view piece, std::string& out) {
  if (finished_ || overflowed_) return false;
  size_t first_nl = piece.find('\n');
  if (first_nl == std::string_view::npos) {
    if (piece.size() > kMaxStreamLine - pending_.size()) {
      // Keeping more would let one endless line take all memory.
      pending_ = std::string();
      overflowed_ = true;
      return false;
    }
    pending_.append(piece);
    return true;
  }
  size_t start = 0;
  if (!pending_.empty()) {
    pending_.append(piece.substr(0, first_nl + 1));
    std::string line = std::move(pending_);
    pending_.clear();
    take_line(line, out);
    start = first_nl + 1;
  }
  size_t last_nl = piece.rfind('\n');
  if (last_nl >= start) take_lines(piece.substr(start, last_nl + 1 - start), out);
  std::string_view rest = piece.substr(last_nl + 1);
  if (rest.size() > kMaxStreamLine) {
    pending_ = std::string();
    overflowed_ = true;
    return false;
  }
  pending_.append(rest);
  return true;
}

std::string ReasoningStreamFilter::feed(std::string_view piece) {
  std::string out;
  feed(piece, out);
  return out;
}

void ReasoningStreamFilter::take_lines(std::string_view lines, std::string& out) {
  // Outside the thinking phase a line without a reasoning key changes nothing, so a run of such
  // lines passes in one go without being split or parsed.
  if (!thinking_ && !may_carry_reasoning(lines)) {
    out.append(lines);
    return;
  }
  while (!lines.empty()) {
    size_t nl = lines.find('\n');
    take_line(lines.substr(0, nl + 1), out);
    lines.remove_prefix(nl + 1);
  }
}

void ReasoningStreamFilter::finish() {
  if (finished_) return;
  finished_ = true;
  pending_ = std::string();
  if (thinking_) {
    thinking_ = false;
    if (on_thinking_) on_thinking_(false);
  }
}

void ReasoningStreamFilter::take_line(std::string_view line, std::string& out) {
  auto pass = [&] { out.append(line); };
  if (!thinking_ && !may_carry_reasoning(line)) return pass();
  if (!is_valid_utf8(line)) return pass();
  std::string_view text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (!text.starts_with("data: ")) return pass();
  std::string_view payload = trim_white_space(text.substr(6));
  if (payload.empty() || payload == "[DONE]") return pass();
  auto chunk = parse_bounded(payload);
  if (!chunk || !chunk->is_object()) return pass();
  auto choices = chunk->find("choices");
  if (choices == chunk->end() || !choices->is_array() || choices->empty()) return pass();

  bool removed = false, visible = false;
  for (auto& choice : *choices) {
    auto delta = choice.is_object() ? choice.find("delta") : choice.end();
    if (delta == choice.end() || !delta->is_object()) {
      visible = true;
      continue;
    }
    removed |= erase_reasoning(*delta);
    for (const auto& [key, value] : delta->items())
      if (key != "role") visible = true;
    auto finish = choice.find("finish_reason");
    if (finish != choice.end() && !finish->is_null()) visible = true;
  }

  // Reasoning alone means the model is thinking; anything visible means it has started (or gone
  // back to) answering, even when the same chunk still carried the last of its reasoning.
  if (visible) {
    if (thinking_ && on_thinking_) on_thinking_(false);
    thinking_ = false;
  } else if (removed) {
    if (!thinking_ && on_thinking_) on_thinking_(true);
    thinking_ = true;
  }

  if (!removed) return pass();
  if (!visible) return;
  auto rewritten = compact(*chunk);
  if (!rewritten) return pass();
  out.append("data: ").append(*rewritten).append("\n\n");
}

}  // namespace halvex::model_proxy
