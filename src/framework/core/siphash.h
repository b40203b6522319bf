#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds) with a 128-bit key given as two
// 64-bit halves: a fast keyed 64-bit hash for change detection and hash tables.
#include <cstdint>
#include <string_view>

namespace halvex {

uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view data);

}  // namespace halvex
