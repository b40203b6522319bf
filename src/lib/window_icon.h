#pragma once
#include <cstdint>
#include <vector>

namespace halvex {

// The 32 x 32 window icon as raw RGBA pixels (4,096 bytes).
std::vector<uint8_t> window_icon_rgba();

}  // namespace halvex
