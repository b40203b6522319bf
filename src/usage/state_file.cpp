/*
 * Converts the usage state between its in-memory maps and a JSON object with the members "cursors"
 * and "buckets". Reading is all or nothing: parse_state hands the parsed object to read_state,
 * which fills a local State, and one bad value or repeated key discards the whole of it. Writing
 * walks the same two maps and builds the text by hand. Both directions go through one table of
 * totals names, so what is written can be read back under the same names.
 */
#include "usage/state_file.h"

#include <simdjson.h>

#include "framework/core/text.h"

namespace halvex::usage {
namespace {

// The position here is the index that total_value and total_field switch on; reordering one
// without the others would store counts under the wrong name.
constexpr std::string_view kTotalsNames[] = {"input", "output", "cache_creation", "cache_read"};

int64_t total_value(const Totals& t, size_t i) {
  switch (i) {
    case 0: return t.input;
    case 1: return t.output;
    case 2: return t.cache_creation;
    default: return t.cache_read;
  }
}

int64_t& total_field(Totals& t, size_t i) {
  switch (i) {
    case 0: return t.input;
    case 1: return t.output;
    case 2: return t.cache_creation;
    default: return t.cache_read;
  }
}

using simdjson::dom::element_type;

// A signed 64-bit integer; fractions and larger numbers make the file unusable.
std::optional<int64_t> read_total(simdjson::dom::element value) {
  if (value.type() != element_type::INT64) return std::nullopt;
  return value.get_int64().value_unsafe();
}

// An unsigned 64-bit integer.
std::optional<uint64_t> read_cursor(simdjson::dom::element value) {
  // simdjson reports UINT64 only for integers too large for a signed 64-bit value, so an ordinary
  // cursor such as 5 arrives as INT64 and needs the second test.
  if (value.type() == element_type::UINT64) return value.get_uint64().value_unsafe();
  if (value.type() == element_type::INT64 && value.get_int64().value_unsafe() >= 0)
    return uint64_t(value.get_int64().value_unsafe());
  return std::nullopt;
}

bool read_totals(simdjson::dom::object object, Totals& totals) {
  unsigned seen = 0;
  for (auto field : object)
    for (size_t i = 0; i < std::size(kTotalsNames); ++i)
      if (field.key == kTotalsNames[i]) {
        auto value = read_total(field.value);
        // Bit i of `seen` marks name i as read: "output" sets bit 1 (value 2), and a second
        // "output" finds it set and fails. Unknown names are skipped, and absent ones leave their
        // field untouched.
        if (!value || (seen & (1u << i))) return false;
        seen |= 1u << i;
        total_field(totals, i) = *value;
      }
  return true;
}

bool read_state(simdjson::dom::object top, State& state) {
  bool seen_cursors = false, seen_buckets = false;
  for (auto member : top) {
    if (member.key == "cursors") {
      simdjson::dom::object cursors;
      // get() returns an error code that is nonzero on failure, so a value that is not an object
      // is refused here.
      if (seen_cursors || member.value.get_object().get(cursors)) return false;
      seen_cursors = true;
      for (auto cursor : cursors) {
        auto offset = read_cursor(cursor.value);
        if (!offset || !state.cursors.emplace(cursor.key, *offset).second) return false;
      }
    } else if (member.key == "buckets") {
      simdjson::dom::object buckets;
      if (seen_buckets || member.value.get_object().get(buckets)) return false;
      seen_buckets = true;
      for (auto bucket : buckets) {
        simdjson::dom::object fields;
        if (bucket.value.get_object().get(fields)) return false;
        auto [slot, fresh] = state.buckets.try_emplace(std::string(bucket.key));
        if (!fresh || !read_totals(fields, slot->second)) return false;
      }
    }
    // other members are ignored
  }
  // Neither member is required: "{}" yields a state with both maps empty.
  return true;
}

}  // namespace

// The parser keeps every member of an object, repeated names included, so each rule of the
// format (repeated keys above all) is checked while the maps are filled.
std::optional<State> parse_state(std::string_view text) {
  simdjson::dom::parser parser;
  // The parser reads past the end of its input, so the text is copied into a buffer with the
  // padding it needs.
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  simdjson::dom::object top;
  if (parser.parse(padded).get(root) || root.get_object().get(top)) return std::nullopt;
  State state;
  if (!read_state(top, state)) return std::nullopt;
  return state;
}

std::string serialize_state(const State& state) {
  std::string out;
  out.reserve(64 + state.cursors.size() * 96 + state.buckets.size() * 128);
  out += "{\"cursors\":{";
  bool first = true;
  for (const auto& [path, offset] : state.cursors) {
    if (!first) out += ',';
    first = false;
    // No quotes are added around the path here; append_json_string has to supply them along with
    // the escaping.
    append_json_string(out, path);
    out += ':';
    out += std::to_string(offset);
  }
  out += "},\"buckets\":{";
  first = true;
  for (const auto& [key, totals] : state.buckets) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ":{";
    for (size_t i = 0; i < std::size(kTotalsNames); ++i) {
      if (i) out += ',';
      out += '"';
      out += kTotalsNames[i];
      out += "\":";
      out += std::to_string(total_value(totals, i));
    }
    out += '}';
  }
  out += "}}";
  return out;
}

}  // namespace halvex::usage
