// Anti-aliased coverage of an outline of any size, found only for the part of
// it that lies in a box: the outline is cut down to the box a tile at a time,
// so that the work and the memory follow the box, however large the outline.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "bitmapcore/pixel_layout.h"

namespace halvorn::gfx {

// A point of an outline, in pixels from its origin, y downwards.
struct OutlinePoint {
  double x, y;
};

// One piece of a contour, from its first point to its last: a line (2
// points), or a quadratic (3) or cubic (4) Bézier curve.
struct OutlinePiece {
  int points;
  OutlinePoint point[4];
};

// Coverage ready for blending black onto 24-bit pixels: for each pixel of
// `box`, rows from the top, the share of the background that shows through
// (255 minus the coverage), once for each of the three channels.
struct CoverageTile {
  PixelBox box;
  const uint8_t* keep;  // 3 × box width bytes a row
};

// Calls `draw` for the tiles that make up `region`, each with the coverage of
// the contours of `pieces` filled by the nonzero rule, their origin at
// (originX, originY). Coverage is exact area, to 1/256; curves are followed to
// within a tenth of a pixel.
void CoverOutline(std::span<const OutlinePiece> pieces, int64_t originX, int64_t originY, const PixelBox& region,
                  const std::function<void(const CoverageTile&)>& draw);

}  // namespace halvorn::gfx
