#include "usage/state_file.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "framework/core/text.h"

namespace halvex::usage {
namespace {

using Json = nlohmann::json;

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

// Builds the state straight from the parser's events so every rule of the format (repeated keys
// above all, which a DOM reader would silently merge) is checked on the way.
class StateReader final : public nlohmann::json_sax<Json> {
 public:
  explicit StateReader(State& out) : out_(out) {}

  bool null() override { return scalar(Kind::Other); }
  bool boolean(bool) override { return scalar(Kind::Other); }
  bool number_integer(number_integer_t v) override { return scalar(Kind::Signed, 0, v); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Kind::Unsigned, v); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
  bool string(string_t&) override { return scalar(Kind::Other); }
  bool binary(binary_t&) override { return scalar(Kind::Other); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (skip_ > 0) return true;
    Frame& frame = frames_.back();
    switch (frame.where) {
      case Where::Top:
        if (name == "cursors" || name == "buckets") {
          unsigned bit = name == "cursors" ? 1 : 2;
          if (frame.seen & bit) return false;
          frame.seen |= bit;
        }
        break;
      case Where::Cursors:
        if (out_.cursors.contains(name)) return false;
        break;
      case Where::Buckets:
        if (out_.buckets.contains(name)) return false;
        break;
      case Where::Totals:
        for (size_t i = 0; i < std::size(kTotalsNames); ++i)
          if (name == kTotalsNames[i]) {
            if (frame.seen & (1u << i)) return false;
            frame.seen |= 1u << i;
          }
        break;
    }
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Where { Top, Cursors, Buckets, Totals };
  enum class Kind { Object, Array, Unsigned, Signed, Other };
  struct Frame {
    Where where;
    unsigned seen = 0;
  };

  bool open(bool object) {
    if (skip_ > 0) return ++skip_, true;
    if (frames_.empty()) {
      if (!object) return false;
      frames_.push_back({Where::Top});
      return true;
    }
    return value(object ? Kind::Object : Kind::Array);
  }

  bool close() {
    if (skip_ > 0) return --skip_, true;
    frames_.pop_back();
    return true;
  }

  bool scalar(Kind kind, uint64_t u = 0, int64_t s = 0) {
    if (skip_ > 0) return true;
    if (frames_.empty()) return false;  // the file must be an object
    return value(kind, u, s);
  }

  // A value for `key_` inside the innermost container.
  bool value(Kind kind, uint64_t u = 0, int64_t s = 0) {
    Frame& frame = frames_.back();
    switch (frame.where) {
      case Where::Top:
        if (key_ == "cursors" || key_ == "buckets") {
          if (kind != Kind::Object) return false;
          frames_.push_back({key_ == "cursors" ? Where::Cursors : Where::Buckets});
          return true;
        }
        return ignore(kind);
      case Where::Cursors:
        if (kind != Kind::Unsigned) return false;  // negative numbers arrive as Signed
        out_.cursors.emplace(std::move(key_), u);
        return true;
      case Where::Buckets:
        if (kind != Kind::Object) return false;
        totals_ = &out_.buckets[std::move(key_)];
        frames_.push_back({Where::Totals});
        return true;
      case Where::Totals:
        for (size_t i = 0; i < std::size(kTotalsNames); ++i)
          if (key_ == kTotalsNames[i]) {
            if (kind == Kind::Signed) total_field(*totals_, i) = s;
            else if (kind == Kind::Unsigned && u <= uint64_t(std::numeric_limits<int64_t>::max()))
              total_field(*totals_, i) = int64_t(u);
            else return false;
            return true;
          }
        return ignore(kind);
    }
    return false;
  }

  // Unknown members are passed over whatever they hold.
  bool ignore(Kind kind) {
    if (kind == Kind::Object || kind == Kind::Array) skip_ = 1;
    return true;
  }

  State& out_;
  std::vector<Frame> frames_;
  std::string key_;
  Totals* totals_ = nullptr;
  int skip_ = 0;  // depth inside an ignored value
};

}  // namespace

std::optional<State> parse_state(std::string_view text) {
  State state;
  StateReader reader(state);
  bool ok = false;
  try {
    ok = Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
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
