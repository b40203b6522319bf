#include "lib/window_icon.h"

#include <cmath>

namespace halvex {

// Drawn in code rather than read from a file: a rounded dark tile with the accent ring, so the
// binary needs no image decoder at start-up and no file beside it.
std::vector<uint8_t> window_icon_rgba() {
  std::vector<uint8_t> px(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &px[(y * 32 + x) * 4];
      double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
      double r = std::sqrt(dx * dx + dy * dy);
      // Rounded square mask (corner radius 7).
      double qx = std::max(std::abs(dx) - 9.0, 0.0), qy = std::max(std::abs(dy) - 9.0, 0.0);
      bool inside = std::sqrt(qx * qx + qy * qy) <= 7.0;
      if (!inside) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      bool ring = r >= 7.0 && r <= 10.0;
      p[0] = ring ? 0x5e : 0x0b;
      p[1] = ring ? 0x9c : 0x0e;
      p[2] = ring ? 0xff : 0x14;
      p[3] = 255;
    }
  }
  return px;
}

}  // namespace halvex
