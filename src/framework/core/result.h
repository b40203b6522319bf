#pragma once
// Every fallible operation returns its value or one error sentence; nothing throws across the
// command boundary.
#include <expected>
#include <string>
#include <utility>

namespace halvex {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace halvex
