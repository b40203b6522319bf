#include "usage/log_line.h"

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "framework/core/json_read.h"
#include "framework/core/text.h"
#include "usage/usage.h"

namespace halvex::usage {

static_assert(kLinePadding >= simdjson::SIMDJSON_PADDING, "lines are parsed in place inside the read buffer");

namespace {

// What a line holds of the members that matter. When a member name repeats, the last one counts,
// as with an ordinary JSON object reader.
struct Fields {
  bool has_usage = false;  // `message` is an object holding an object `usage`
  std::array<int64_t, 4> counts{};
  std::optional<std::string_view> model, id, timestamp, request_id;
};

constexpr std::array<std::string_view, 4> kCountNames = {"input_tokens", "output_tokens", "cache_creation_input_tokens",
                                                         "cache_read_input_tokens"};

int count_index(std::string_view name) {
  for (size_t i = 0; i < kCountNames.size(); ++i)
    if (kCountNames[i] == name) return static_cast<int>(i);
  return -1;
}

// Most log bytes are prompts and tool output; lines that cannot name a member "usage" are passed
// over without parsing. In valid JSON every raw quote delimits a string, so such a member shows
// either as the text "usage" with its quotes, or with one of its letters written as a \u00XX
// escape (the only other way to spell them). A line that is not valid JSON counts nothing anyway.
bool usage_at(std::string_view line, size_t at) { return line.substr(at, 7) == "\"usage\""; }

bool escaped_letter_at(std::string_view line, size_t at) {
  if (line.substr(at, 4) != "\\u00") return false;
  std::string_view hex = line.substr(at + 4, 2);
  return hex == "75" || hex == "73" || hex == "61" || hex == "67" || hex == "65";  // u s a g e
}

// One pass over the line, 16 bytes at a time: candidates are a quote with another quote six
// bytes on, and a backslash with a '0' three bytes on; only those are compared in full.
bool may_hold_usage(std::string_view line) {
  size_t i = 0;
#if defined(__SSE2__)
  const char* p = line.data();
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), zero = _mm_set1_epi8('0');
  for (; i + 16 + 6 <= line.size(); i += 16) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i plus3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 3));
    __m128i plus6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 6));
    unsigned quotes =
        unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, quote), _mm_cmpeq_epi8(plus6, quote))));
    unsigned escapes =
        unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, backslash), _mm_cmpeq_epi8(plus3, zero))));
    for (; quotes; quotes &= quotes - 1)
      if (usage_at(line, i + size_t(__builtin_ctz(quotes)))) return true;
    for (; escapes; escapes &= escapes - 1)
      if (escaped_letter_at(line, i + size_t(__builtin_ctz(escapes)))) return true;
  }
#endif
  for (; i < line.size(); ++i)
    if ((line[i] == '"' && usage_at(line, i)) || (line[i] == '\\' && escaped_letter_at(line, i))) return true;
  return false;
}

// --- fast path: simdjson's validating DOM parser ---

int64_t count_value(simdjson::dom::element value) {
  // A JSON integer that fits a signed 64-bit integer; fractions, larger numbers and negative ones
  // (no message uses fewer than no tokens) count as 0.
  if (value.type() == simdjson::dom::element_type::INT64) return std::max<int64_t>(value.get_int64().value_unsafe(), 0);
  return 0;
}

std::optional<std::string_view> string_value(simdjson::dom::element value) {
  if (value.type() != simdjson::dom::element_type::STRING) return std::nullopt;
  return value.get_string().value_unsafe();
}

void read_usage(simdjson::dom::object usage, Fields& f) {
  f.counts = {};
  for (auto field : usage)
    if (int i = count_index(field.key); i >= 0) f.counts[i] = count_value(field.value);
}

void read_message(simdjson::dom::object message, Fields& f) {
  f.has_usage = false;
  f.model.reset();
  f.id.reset();
  for (auto field : message) {
    if (field.key == "usage") {
      f.has_usage = field.value.is_object();
      if (f.has_usage) read_usage(field.value.get_object().value_unsafe(), f);
    } else if (field.key == "model") {
      f.model = string_value(field.value);
    } else if (field.key == "id") {
      f.id = string_value(field.value);
    }
  }
}

void read_top(simdjson::dom::object top, Fields& f) {
  for (auto field : top) {
    if (field.key == "message") {
      if (field.value.is_object()) {
        read_message(field.value.get_object().value_unsafe(), f);
      } else {
        f.has_usage = false;
        f.model.reset();
        f.id.reset();
      }
    } else if (field.key == "timestamp") {
      f.timestamp = string_value(field.value);
    } else if (field.key == "requestId") {
      f.request_id = string_value(field.value);
    }
  }
}

// --- exact fallback: nlohmann's reader, for what the fast parser refuses but JSON allows
// (integers beyond 64 bits read as fractions there) ---

using Json = nlohmann::json;

int64_t count_value(const Json& value) {
  if (value.is_number_unsigned())
    return value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()) ? int64_t(value.get<uint64_t>()) : 0;
  if (value.is_number_integer()) return std::max<int64_t>(value.get<int64_t>(), 0);
  return 0;
}

std::optional<std::string_view> string_value(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string_view(value.get_ref<const std::string&>());
}

// nlohmann keeps the last of repeated member names, so plain lookups match the fast path.
void read_top(const Json& top, Fields& f) {
  if (!top.is_object()) return;
  if (auto it = top.find("timestamp"); it != top.end()) f.timestamp = string_value(*it);
  if (auto it = top.find("requestId"); it != top.end()) f.request_id = string_value(*it);
  auto message = top.find("message");
  if (message == top.end() || !message->is_object()) return;
  if (auto it = message->find("model"); it != message->end()) f.model = string_value(*it);
  if (auto it = message->find("id"); it != message->end()) f.id = string_value(*it);
  auto usage = message->find("usage");
  if (usage == message->end() || !usage->is_object()) return;
  f.has_usage = true;
  for (size_t i = 0; i < kCountNames.size(); ++i)
    if (auto it = usage->find(kCountNames[i]); it != usage->end()) f.counts[i] = count_value(*it);
}

// The rules that turn the members into a record, shared by both parsers.
std::optional<LogRecord> make_record(const Fields& f) {
  if (!f.has_usage) return std::nullopt;
  if (f.counts == std::array<int64_t, 4>{}) return std::nullopt;
  if (!f.model) return std::nullopt;
  std::string_view model = trim_white_space(*f.model);
  if (model.empty() || model == "<synthetic>") return std::nullopt;
  if (!f.timestamp) return std::nullopt;
  std::string_view ts = *f.timestamp;
  if (ts.size() < 10 || ts[4] != '-' || ts[7] != '-') return std::nullopt;
  // A cut inside a multi-byte character would make a day that is not text at all.
  if (ts.size() > 10 && (static_cast<unsigned char>(ts[10]) & 0xC0) == 0x80) return std::nullopt;
  // A day the calendar does not have would make a bucket that no cut-off ever removes.
  if (!is_calendar_day(ts.substr(0, 10))) return std::nullopt;

  LogRecord record;
  record.bucket.reserve(11 + model.size());
  record.bucket.append(ts.substr(0, 10)).append(1, '|').append(model);
  if (f.id && !f.id->empty()) {
    std::string_view request = f.request_id.value_or("");
    record.key.reserve(f.id->size() + 1 + request.size());
    record.key.append(*f.id).append(1, '|').append(request);
  }
  record.counts = f.counts;
  return record;
}

}  // namespace

struct LineParser::Impl {
  simdjson::dom::parser parser;
};

LineParser::LineParser() : impl_(std::make_unique<Impl>()) {}
LineParser::~LineParser() = default;

std::optional<LogRecord> LineParser::parse(std::string_view line) {
  if (!may_hold_usage(line)) return std::nullopt;
  Fields fields;
  simdjson::dom::element doc;
  if (impl_->parser.parse(line.data(), line.size(), false).get(doc) == simdjson::SUCCESS) {
    if (!doc.is_object()) return std::nullopt;
    read_top(doc.get_object().value_unsafe(), fields);
    return make_record(fields);
  }
  // What simdjson refused for its depth is refused here too, before a second parser reads it.
  if (json_nesting_exceeds(line)) return std::nullopt;
  Json top = Json::parse(line, nullptr, false);
  if (top.is_discarded()) return std::nullopt;
  read_top(top, fields);
  return make_record(fields);
}

}  // namespace halvex::usage
