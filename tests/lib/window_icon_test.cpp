#include "lib/window_icon.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Pixel = std::array<uint8_t, 4>;

// Outside the image counts as transparent.
Pixel at(const std::vector<uint8_t>& px, int size, int x, int y) {
  if (x < 0 || y < 0 || x >= size || y >= size) return {0, 0, 0, 0};
  const uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The installed icons are the window icon drawn larger: wherever the 32-pixel icon is uniform
// (a pixel and its eight neighbours alike), the matching block of a larger icon is that colour,
// and along the shapes' edges the larger icon blends instead of stepping.
TEST(AppIcon, LargerSizesKeepTheWindowIconsDesignWithSmoothEdges) {
  const auto small = halvex::window_icon_rgba();
  ASSERT_EQ(small.size(), 32u * 32u * 4u);
  for (int size : {128, 256}) {
    const auto large = halvex::app_icon_rgba(size);
    ASSERT_EQ(large.size(), static_cast<size_t>(size) * size * 4) << size;
    const int scale = size / 32;
    int blended = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        Pixel here = at(small, 32, x, y);
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (at(small, 32, x + dx, y + dy) != here) uniform = false;
        for (int by = 0; by < scale; ++by) {
          for (int bx = 0; bx < scale; ++bx) {
            Pixel big = at(large, size, x * scale + bx, y * scale + by);
            if (uniform) {
              ASSERT_EQ(big, here) << size << " at " << x << "," << y;
            }
            if (big[3] > 0 && big[3] < 255) ++blended;
          }
        }
      }
    }
    EXPECT_GT(blended, size) << "no smoothed edge pixels at " << size;
  }
}

TEST(AppIcon, NoPixelsForANonPositiveSize) {
  EXPECT_TRUE(halvex::app_icon_rgba(0).empty());
  EXPECT_TRUE(halvex::app_icon_rgba(-4).empty());
}

}  // namespace
