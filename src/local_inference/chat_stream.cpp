/*
 * Sends one chat request and reads the answer as it arrives. run_exchange passes pieces of the
 * body to ModelStreamParser, where feed cuts them into lines, line strips the "data:" field and
 * chunk prepares the payload for the handler. The handler's result travels back the same way:
 * false asks for more, true ends the reading as a success, an error ends it as a failure. The two
 * public readers install different handlers that write straight into the caller's variables, so
 * those may hold part of a reply when an error is returned.
 */
#include "local_inference/chat_stream.h"

#include <cstring>
#include <optional>

#include "framework/core/json_read.h"
#include "framework/core/text.h"
#include "local_inference/http_exchange.h"

namespace halvex::local_inference {
namespace {

using json = nlohmann::json;

constexpr std::chrono::milliseconds kConnectLimit{15'000};
// Error bodies are read this far; the message shows their first 1,200 characters.
constexpr size_t kErrorBodyCap = size_t{64} << 10;
constexpr size_t kErrorExcerptChars = 1200;
constexpr const char* kInvalidJson = "Invalid JSON in the model stream.";

// Strict check: overlong forms, surrogates, values past U+10FFFF and sequences cut off by the end
// of the text all fail.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Runs of ASCII go eight bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      // A set top bit in any of the eight bytes means a non-ASCII character is near; the code
      // below then steps one character and the outer loop tries whole words again.
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t n;
    uint32_t cp;
    // n counts the continuation bytes. 0xC0 and 0xC1 could only begin overlong forms and 0xF5
    // upwards would pass U+10FFFF, so neither is accepted as a first byte.
    if (c >= 0xc2 && c <= 0xdf)
      n = 1, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef)
      n = 2, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4)
      n = 3, cp = c & 0x07;
    else
      return false;
    if (end - p <= static_cast<ptrdiff_t>(n)) return false;
    for (size_t i = 1; i <= n; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    // Catches what the first byte alone can't show: E0 80 80 decodes to 0, below the 0x800 a
    // three-byte form must reach, and ED A0 80 decodes to the surrogate 0xD800.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)))
      return false;
    p += n + 1;
  }
  return true;
}

// The first `count` characters (code points) of valid UTF-8 text.
std::string utf8_prefix_chars(const std::string& text, size_t count) {
  size_t i = 0;
  for (size_t seen = 0; i < text.size() && seen < count; ++seen) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  // Plain ASCII blanks are the common case; anything else goes through the Unicode rule.
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80))
    return trim_white_space(s);
  return s;
}

// One step of a path lookup. An array answers only to "0", and a value that is neither object nor
// array gives nullptr, so lookups can be chained over chunks of any shape.
const json* member(const json& v, std::string_view key) {
  if (v.is_object()) {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  }
  if (v.is_array() && key == "0") return v.empty() ? nullptr : &v[0];
  return nullptr;
}

// The chunk must have an "error" member, since at() throws without one. The replace handler turns
// invalid UTF-8 into U+FFFD where the default would throw.
Result<bool> model_error(const json& chunk) {
  return fail("Model error: " + chunk.at("error").dump(-1, ' ', false, json::error_handler_t::replace));
}

// Runs one exchange and hands the body to `parser`.
Result<void> run_exchange(const StreamRequest& request, ModelStreamParser& parser) {
  HttpRequest http;
  http.method = "POST";
  http.url = request.url;
  http.body = request.body.dump(-1, ' ', false, json::error_handler_t::replace);
  http.bearer_token = request.token;
  // Connecting gets 15 seconds, while the wait for data gets the request's patience, 15 minutes
  // unless the caller sets another.
  auto exchange = HttpExchange::start(http, {kConnectLimit, request.patience, request.patience}, request.cancel);
  if (!exchange) return fail(exchange.error());
  HttpExchange& reply = **exchange;

  // The head decides what the body is for: a failed status's body is the start of its error text,
  // a good one's goes to the parser.
  bool head_seen = false, refused = false;
  long status = 0;
  std::string error_body;
  // Empty while the parser wants more; once set, it holds the final result, success or failure.
  std::optional<Result<void>> ended;
  HttpStep read = reply.read_answer(
      [&] {
        head_seen = true;
        status = reply.status();
        refused = status < 200 || status > 299;
        return true;
      },
      [&](std::string_view piece) {
        if (refused) {
          // Takes only what still fits, so the size never passes the cap and the subtraction can't
          // wrap. Answering false at the cap ends the read.
          error_body.append(piece.substr(0, kErrorBodyCap - error_body.size()));
          return error_body.size() < kErrorBodyCap;
        }
        auto fed = parser.feed(piece);
        if (!fed)
          ended = fail(fed.error());
        else if (*fed)
          ended = Result<void>{};
        return !ended.has_value();
      });
  if (!head_seen) {
    switch (read.outcome) {
      case HttpOutcome::Cancelled: return fail(kCancelled);
      case HttpOutcome::TimedOut: return fail("Timed out waiting for the model to load or respond.");
      default: return fail("Model connection failed: " + read.error);
    }
  }

  if (refused) {
    if (read.outcome == HttpOutcome::Cancelled) return fail(kCancelled);
    // Done and Stopped (the cap was reached) leave a usable excerpt; after any other outcome the
    // partial text is dropped and the message carries only the status.
    if (read.outcome != HttpOutcome::Done && read.outcome != HttpOutcome::Stopped) error_body.clear();
    std::string text = utf8_lossy(std::string_view(error_body).substr(0, utf8_complete_prefix(error_body)));
    return fail("Model server returned " + http_status_text(status) + ": " +
                utf8_prefix_chars(text, kErrorExcerptChars));
  }

  switch (read.outcome) {
    // For a good status the read is stopped only by the piece handler answering false, which it
    // does only after setting ended, so there is a value to return.
    case HttpOutcome::Stopped: return *ended;
    // A body that ends in good order still fails here, because neither "[DONE]" nor a handler said
    // that the reply was complete.
    case HttpOutcome::Done: return fail("The model connection closed before completing its response. Try again.");
    case HttpOutcome::Cancelled: return fail(kCancelled);
    case HttpOutcome::TimedOut: return fail("The model connection stopped sending data and timed out.");
    default: return fail("Model stream failed: " + read.error);
  }
}

}  // namespace

const json* first_choice_member(const json& chunk, std::string_view name) {
  const json* choices = member(chunk, "choices");
  const json* first = choices ? member(*choices, "0") : nullptr;
  return first ? member(*first, name) : nullptr;
}

const json* first_delta_member(const json& chunk, std::string_view name) {
  const json* delta = first_choice_member(chunk, "delta");
  return delta ? member(*delta, name) : nullptr;
}

// False means "go on", which is also the answer for blank lines and other event fields. The UTF-8
// check comes first, so a bad byte fails the stream even in a line that would have been skipped.
Result<bool> ModelStreamParser::line(std::string_view raw) {
  if (!valid_utf8(raw)) return fail("Invalid text in the model stream.");
  std::string_view text = trim(raw);
  if (!text.starts_with("data:")) return false;
  std::string_view data = trim(text.substr(5));
  if (data.empty()) return false;
  if (data == "[DONE]") return true;
  return chunk(data);
}

Result<bool> ModelStreamParser::chunk(std::string_view data) {
  if (on_facts_) {
    ChunkFacts facts;
    switch (scan_chunk(data, facts)) {
      case ChunkScan::Read:
        if (!facts.has_error) return on_facts_(facts);
        break;  // the error member is rendered from a document below
      case ChunkScan::Invalid:
      case ChunkScan::TooDeep: return fail(kInvalidJson);
    }
  }
  // Guards the document path before the parser runs; on the facts path scan_chunk reports excess
  // depth itself.
  if (json_nesting_exceeds(data)) return fail(kInvalidJson);
  json document = json::parse(data, nullptr, false);
  if (document.is_discarded()) return fail(kInvalidJson);
  if (document.is_object() && document.contains("error")) return model_error(document);
  if (on_chunk_) return on_chunk_(document);
  return fail(kInvalidJson);  // unreachable: a facts reader only parses chunks that carry an error
}

Result<bool> ModelStreamParser::feed(std::string_view bytes) {
  // Whole lines inside `bytes` are read in place; only an unfinished tail is copied.
  for (;;) {
    const void* found = bytes.empty() ? nullptr : std::memchr(bytes.data(), '\n', bytes.size());
    if (!found) break;
    size_t at = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    Result<bool> done;
    // If "data: {" arrives first and "}\n\n" next, the first call leaves its bytes in pending_,
    // the second completes them to "data: {}" and then reads the blank line in place.
    if (pending_.empty()) {
      done = line(bytes.substr(0, at));
    } else {
      pending_.append(bytes.substr(0, at));
      done = line(pending_);
      pending_.clear();
    }
    bytes.remove_prefix(at + 1);
    if (!done || *done) return done;
  }
  pending_.append(bytes);
  // Measured after all whole lines are gone, so only the unfinished tail counts, however large the
  // piece that brought it.
  if (pending_.size() > kMaxStreamFrame) return fail("Model stream frame is too large.");
  return false;
}

Result<void> stream_completion_text(const StreamRequest& request, std::string& text, bool& hit_length) {
  // Every fragment is at least one token of the output (or of its reasoning).
  uint64_t token_limit = UINT64_MAX;
  if (auto asked = request.body.find("max_tokens"); asked != request.body.end()) {
    // A negative or non-integer max_tokens leaves the limit at its maximum, which in practice
    // means none.
    if (asked->is_number_unsigned())
      token_limit = asked->get<uint64_t>();
    else if (asked->is_number_integer() && asked->get<int64_t>() >= 0)
      token_limit = static_cast<uint64_t>(asked->get<int64_t>());
  }
  uint64_t fragments = 0;
  ModelStreamParser parser(ModelStreamParser::OnFacts([&](const ChunkFacts& facts) -> Result<bool> {
    if (facts.finish_reason == "length") hit_length = true;
    bool fragment = (facts.content && !facts.content->empty()) || facts.reasoning_is_text;
    // With max_tokens 2, the third fragment sets hit_length and ends the reading before its text
    // is appended.
    if (fragment && ++fragments > token_limit) {
      hit_length = true;
      return true;
    }
    if (facts.content) {
      if (text.size() + facts.content->size() > kMaxReplyBytes) return fail(kReplyTooLarge);
      text += *facts.content;
    }
    return false;
  }));
  return run_exchange(request, parser);
}

Result<void> read_model_stream(const StreamRequest& request, const std::function<void(const std::string&)>& on_text,
                               const std::function<void(const std::string&)>& on_status, bool& thinking_sent,
                               std::string& buffer) {
  ModelStreamParser parser(ModelStreamParser::OnChunk([&](json& chunk) -> Result<bool> {
    // The compact dump escapes line feeds inside strings, so each chunk stays on one line and the
    // buffer can later be split at line feeds.
    std::string line = "data: " + chunk.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
    // Checked before the handlers are called, so text that no longer fits is not passed to on_text
    // either.
    if (buffer.size() + line.size() > kMaxReplyBytes) return fail(kReplyTooLarge);
    if (const json* content = first_delta_member(chunk, "content"); content && content->is_string() && on_text)
      on_text(content->get_ref<const std::string&>());
    if (const json* reasoning = first_delta_member(chunk, "reasoning_content");
        reasoning && reasoning->is_string() && !thinking_sent) {
      // Set even when there is no on_status. The flag belongs to the caller, so reusing it for
      // another stream keeps "Thinking" from being sent again.
      thinking_sent = true;
      if (on_status) on_status("Thinking");
    }
    buffer += line;
    return false;
  }));
  return run_exchange(request, parser);
}

}  // namespace halvex::local_inference
