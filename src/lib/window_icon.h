#pragma once
#include <cstdint>
#include <vector>

namespace halvex {

// The application icon drawn at `size` x `size` pixels as raw RGBA (size * size * 4 bytes).
// Larger sizes are drawn with smoothed edges; at 32 it is exactly the window icon.
std::vector<uint8_t> app_icon_rgba(int size);

// The 32 x 32 window icon as raw RGBA pixels (4,096 bytes).
std::vector<uint8_t> window_icon_rgba();

}  // namespace halvex
