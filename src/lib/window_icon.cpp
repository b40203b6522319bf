#include "lib/window_icon.h"

#include <algorithm>
#include <cmath>

namespace halvex {
namespace {

enum class Paint { None, Tile, Ring };

// The design on a 32-unit square centred on (0, 0): a dark tile with rounded corners (radius 7)
// and the accent ring between radii 7 and 10.
Paint paint_at(double dx, double dy) {
  double qx = std::max(std::abs(dx) - 9.0, 0.0), qy = std::max(std::abs(dy) - 9.0, 0.0);
  if (std::sqrt(qx * qx + qy * qy) > 7.0) return Paint::None;
  double r = std::sqrt(dx * dx + dy * dy);
  return r >= 7.0 && r <= 10.0 ? Paint::Ring : Paint::Tile;
}

}  // namespace

// Drawn in code rather than read from a file: the binary needs no image decoder at start-up and
// no file beside it, and the installed icons are drawn from the same shapes.
std::vector<uint8_t> app_icon_rgba(int size) {
  if (size <= 0) return {};
  // One sample per pixel at 32 (the window icon's hard edges), n x n samples per pixel above.
  const int n = std::max(1, size / 32);
  const double unit = 32.0 / size;
  std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int tile = 0, ring = 0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          double dx = (x + (sx + 0.5) / n) * unit - 16, dy = (y + (sy + 0.5) / n) * unit - 16;
          Paint p = paint_at(dx, dy);
          tile += p == Paint::Tile;
          ring += p == Paint::Ring;
        }
      }
      uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
      int covered = tile + ring;
      if (covered == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      // Straight (not premultiplied) colour: the mix of what covers the pixel; alpha: how much.
      auto mix = [&](int tile_value, int ring_value) {
        return static_cast<uint8_t>((tile_value * tile + ring_value * ring + covered / 2) / covered);
      };
      p[0] = mix(0x0b, 0x5e);
      p[1] = mix(0x0e, 0x9c);
      p[2] = mix(0x14, 0xff);
      p[3] = static_cast<uint8_t>((255 * covered + n * n / 2) / (n * n));
    }
  }
  return px;
}

std::vector<uint8_t> window_icon_rgba() { return app_icon_rgba(32); }

}  // namespace halvex
