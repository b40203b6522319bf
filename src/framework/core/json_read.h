#pragma once
// Typed reads of JSON values with exact type and range checks. nlohmann's own get<uint16_t>()
// silently wraps (70000 becomes 4464), so every integer read goes through these.
// Error texts follow the usual deserializer wording, e.g.
//   invalid type: string "abc", expected u16
//   invalid value: integer `70000`, expected u16
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"

namespace halvex {

using json = nlohmann::json;

// How deeply JSON from outside (model servers, CLIs, files, peers) may nest. No real answer comes
// near it, yet it keeps every recursive walk of a document (nlohmann's dump, copy and compare, our
// own readers) far inside a worker thread's stack: deeper text is refused before it is parsed.
inline constexpr size_t kMaxJsonDepth = 128;

// True when the JSON text opens more than `limit` arrays or objects inside one another. The one
// nesting check of the tree: run before any parse of outside text, so deep nesting costs one pass
// and nothing more. Text that is not JSON is counted as far as it goes (brackets outside strings).
bool json_nesting_exceeds(std::string_view text, size_t limit = kMaxJsonDepth);
// The byte offset of the bracket that first goes past `limit`; nothing when none does.
std::optional<size_t> json_nesting_exceeded_at(std::string_view text, size_t limit = kMaxJsonDepth);

// Describes a JSON value the way the error texts quote it ("string \"x\"", "integer `3`", "map").
std::string describe_json_value(const json& v);

template <class T>
struct JsonReader;

template <class T>
Result<T> json_read(const json& v) {
  return JsonReader<T>::read(v);
}

namespace detail {
std::string invalid_type(const json& v, const char* expected);
template <class T>
constexpr const char* int_name() {
  if constexpr (std::is_same_v<T, uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, int32_t>)
    return "i32";
  else
    return "i64";
}
}  // namespace detail

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct JsonReader<T> {
  static Result<T> read(const json& v) {
    const char* name = detail::int_name<T>();
    if (v.is_number_unsigned()) {
      auto u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return fail("invalid value: integer `" + std::to_string(u) + "`, expected " + name);
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      auto s = v.get<int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (s < 0) return fail("invalid value: integer `" + std::to_string(s) + "`, expected " + name);
        if (static_cast<uint64_t>(s) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
          return fail("invalid value: integer `" + std::to_string(s) + "`, expected " + name);
      } else {
        if (s < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            s > static_cast<int64_t>(std::numeric_limits<T>::max()))
          return fail("invalid value: integer `" + std::to_string(s) + "`, expected " + name);
      }
      return static_cast<T>(s);
    }
    return fail(detail::invalid_type(v, name));
  }
};

template <>
struct JsonReader<bool> {
  static Result<bool> read(const json& v) {
    if (!v.is_boolean()) return fail(detail::invalid_type(v, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct JsonReader<double> {
  static Result<double> read(const json& v) {
    if (!v.is_number()) return fail(detail::invalid_type(v, "f64"));
    return v.get<double>();
  }
};

template <>
struct JsonReader<std::string> {
  static Result<std::string> read(const json& v) {
    if (!v.is_string()) return fail(detail::invalid_type(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct JsonReader<json> {
  static Result<json> read(const json& v) { return v; }
};

template <class T>
struct JsonReader<std::optional<T>> {
  static Result<std::optional<T>> read(const json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = json_read<T>(v);
    if (!inner) return fail(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static Result<std::vector<T>> read(const json& v) {
    if (!v.is_array()) return fail(detail::invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = json_read<T>(item);
      if (!r) return fail(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
};

template <class T>
struct JsonReader<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> read(const json& v) {
    if (!v.is_object()) return fail(detail::invalid_type(v, "a map"));
    std::map<std::string, T> out;
    for (const auto& [k, item] : v.items()) {
      auto r = json_read<T>(item);
      if (!r) return fail(r.error());
      out.emplace(k, std::move(*r));
    }
    return out;
  }
};

}  // namespace halvex
