// Bit-block transfer between 24-bit bottom-up pixel views: one clip, computed
// in 64 bits, then row loops without per-pixel checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bitmapcore/pixel_layout.h"

namespace halvorn::gfx {

enum class BlitOperation { Copy, And };

// A transfer's rectangle after clipping, with both corners inside their views.
struct ClippedBlit {
  int32_t x, y;              // in the destination, from the top-left corner
  int32_t sourceX, sourceY;  // in the source, from the top-left corner
  int32_t width, height;     // both positive
};

// Clips the width × height rectangle at (sourceX, sourceY) of a source of
// sourceWidth × sourceHeight placed at (x, y) of a destination; nullopt when
// nothing is left.
std::optional<ClippedBlit> ClipBlit(int32_t destinationWidth, int32_t destinationHeight, int32_t x, int32_t y,
                                    int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                                    int32_t sourceX, int32_t sourceY);

// Transfers the rectangle, clipped to both views. The views may share memory.
void Blit(const PixelView& destination, int32_t x, int32_t y, int32_t width, int32_t height,
          const PixelView& source, int32_t sourceX, int32_t sourceY, BlitOperation operation);

}  // namespace halvorn::gfx
