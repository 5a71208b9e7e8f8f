#include "bitmapcore/blit.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace halvorn::gfx {
namespace {

constexpr size_t kBytesPerPixel = 3;

// Row `row`, counted from the top, of a bottom-up view, at column `column`.
uint8_t* PixelAt(const PixelView& view, int32_t column, int32_t row) {
  const auto fromBottom = static_cast<size_t>(view.height - 1 - row);
  return view.pixels + fromBottom * view.stride + static_cast<size_t>(column) * kBytesPerPixel;
}

void CombineRow(uint8_t* destination, const uint8_t* source, size_t bytes, BlitOperation operation) {
  if (operation == BlitOperation::Copy) {
    std::memmove(destination, source, bytes);
    return;
  }
  for (size_t i = 0; i < bytes; ++i) destination[i] &= source[i];
}

bool Overlaps(const PixelView& a, const PixelView& b) {
  const size_t aSize = a.stride * static_cast<size_t>(a.height);
  const size_t bSize = b.stride * static_cast<size_t>(b.height);
  return std::less<const uint8_t*>()(a.pixels, b.pixels + bSize) &&
         std::less<const uint8_t*>()(b.pixels, a.pixels + aSize);
}

}  // namespace

std::optional<ClippedBlit> ClipBlit(int32_t destinationWidth, int32_t destinationHeight, int32_t x, int32_t y,
                                    int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                                    int32_t sourceX, int32_t sourceY) {
  // One axis at a time: move the start past whatever lies before either
  // view's edge, then cut the length at whichever edge comes first.
  struct Span {
    int64_t at, sourceAt, length;
  };
  auto clip = [](int64_t at, int64_t length, int64_t sourceAt, int64_t limit, int64_t sourceLimit) {
    const int64_t skip = std::max({int64_t{0}, -at, -sourceAt});
    at += skip, sourceAt += skip, length -= skip;
    length = std::min({length, limit - at, sourceLimit - sourceAt});
    return Span{at, sourceAt, length};
  };
  const Span columns = clip(x, width, sourceX, destinationWidth, sourceWidth);
  const Span rows = clip(y, height, sourceY, destinationHeight, sourceHeight);
  if (columns.length <= 0 || rows.length <= 0) return std::nullopt;
  // Each clipped value lies within a view's 32-bit extent.
  return ClippedBlit{static_cast<int32_t>(columns.at),     static_cast<int32_t>(rows.at),
                     static_cast<int32_t>(columns.sourceAt), static_cast<int32_t>(rows.sourceAt),
                     static_cast<int32_t>(columns.length), static_cast<int32_t>(rows.length)};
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
                  PixelAt(source, clipped->sourceX, clipped->sourceY + row), rowBytes);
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
    std::memmove(PixelAt(destination, 0, clipped->y + bottom), PixelAt(from, 0, fromY + bottom), bytes);
    return;
  }
  for (int32_t row = 0; row < clipped->height; ++row) {
    CombineRow(PixelAt(destination, clipped->x, clipped->y + row), PixelAt(from, fromX, fromY + row), rowBytes,
               operation);
  }
}

}  // namespace halvorn::gfx
