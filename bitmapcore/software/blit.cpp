#include "bitmapcore/software/blit.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace halvorn::gfx {
namespace {

void CombineRow(uint8_t* destination, const uint8_t* source, size_t bytes, BlitOperation operation) {
  if (operation == BlitOperation::Copy) {
    std::memmove(destination, source, bytes);
    return;
  }
  for (size_t i = 0; i < bytes; ++i) destination[i] &= source[i];
}

bool Overlaps(const PixelView& a, const PixelView& b) {
  return std::less<const uint8_t*>()(a.pixels, b.pixels + b.Bytes()) &&
         std::less<const uint8_t*>()(b.pixels, a.pixels + a.Bytes());
}

}  // namespace

std::optional<ClippedBlit> ClipBlit(int32_t destinationWidth, int32_t destinationHeight, int32_t x, int32_t y,
                                    int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                                    int32_t sourceX, int32_t sourceY) {
  // The destination rectangle, within the destination and within the source
  // as placed over it: the source moves with the rectangle.
  const PixelBox box = Intersect(Intersect(PixelBox{x, y, int64_t{x} + width, int64_t{y} + height},
                                           PixelBox{0, 0, destinationWidth, destinationHeight}),
                                 PixelBox{0, 0, sourceWidth, sourceHeight}.Moved(int64_t{x} - sourceX, int64_t{y} - sourceY));
  if (box.Empty()) return std::nullopt;
  // Each clipped value lies within a view's 32-bit extent.
  return ClippedBlit{static_cast<int32_t>(box.left),
                     static_cast<int32_t>(box.top),
                     static_cast<int32_t>(box.left - x + sourceX),
                     static_cast<int32_t>(box.top - y + sourceY),
                     static_cast<int32_t>(box.right - box.left),
                     static_cast<int32_t>(box.bottom - box.top)};
}

void Blit(const PixelView& destination, int32_t x, int32_t y, int32_t width, int32_t height,
          const PixelView& source, int32_t sourceX, int32_t sourceY, BlitOperation operation) {
  const auto clipped = ClipBlit(destination.width, destination.height, x, y, width, height, source.width,
                                source.height, sourceX, sourceY);
  if (!clipped) return;
  const size_t rowBytes = static_cast<size_t>(clipped->width) * kBytesPerPixel;

  // A transfer within one picture reads from a copy of the source rectangle,
  // so no row is read after it has been written.
  std::vector<uint8_t> copy;
  PixelView from = source;
  int32_t fromX = clipped->sourceX, fromY = clipped->sourceY;
  if (Overlaps(destination, source)) {
    copy.resize(rowBytes * static_cast<size_t>(clipped->height));
    for (int32_t row = 0; row < clipped->height; ++row) {
      std::memcpy(copy.data() + static_cast<size_t>(clipped->height - 1 - row) * rowBytes,
                  source.FromTop(clipped->sourceX, clipped->sourceY + row), rowBytes);
    }
    from = PixelView{copy.data(), clipped->width, clipped->height, rowBytes};
    fromX = 0, fromY = 0;
  }
  // Whole rows of two pictures of one width lie in one run of memory each, so
  // they copy as one block, which lets the copy bypass the cache for large
  // pictures. Row padding is copied with them; it is not part of the picture.
  const bool wholeRows = clipped->x == 0 && fromX == 0 && clipped->width == destination.width &&
                         clipped->width == from.width && destination.stride == from.stride;
  if (operation == BlitOperation::Copy && wholeRows) {
    const int32_t bottom = clipped->height - 1;
    const size_t bytes = destination.stride * static_cast<size_t>(bottom) + rowBytes;
    std::memmove(destination.FromTop(0, clipped->y + bottom), from.FromTop(0, fromY + bottom), bytes);
    return;
  }
  for (int32_t row = 0; row < clipped->height; ++row) {
    CombineRow(destination.FromTop(clipped->x, clipped->y + row), from.FromTop(fromX, fromY + row), rowBytes,
               operation);
  }
}

}  // namespace halvorn::gfx
