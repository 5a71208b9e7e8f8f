// The one pixel layout of the bitmap layer, which is also a 24-bit BMP file's
// pixel array: three bytes a pixel (blue, green, red), each row padded to a
// multiple of 4 bytes, rows bottom-up. Sizes are worked out in 64 bits, and
// rectangles are clipped in 64 bits, so that no sum of 32-bit coordinates or
// product of sides overflows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace halvorn::gfx {

inline constexpr size_t kBytesPerPixel = 3;

// Bytes of one row of `width` pixels, padded to a multiple of 4.
constexpr uint64_t RowStride(uint64_t width) { return (width * kBytesPerPixel + 3) & ~uint64_t{3}; }

// Bytes of the pixel array of a width × height picture; nullopt when a side
// is not positive or the array would not fit this target's memory.
constexpr std::optional<size_t> PixelArrayBytes(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const uint64_t bytes = RowStride(static_cast<uint64_t>(width)) * static_cast<uint64_t>(height);
  if (bytes > SIZE_MAX) return std::nullopt;
  return static_cast<size_t>(bytes);
}

// A rectangle from the top-left corner; right and bottom are exclusive.
struct PixelBox {
  int64_t left, top, right, bottom;

  bool Empty() const { return left >= right || top >= bottom; }
  PixelBox Moved(int64_t dx, int64_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
};

constexpr PixelBox Intersect(const PixelBox& a, const PixelBox& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Pixels that someone else owns, rows `stride` bytes apart in memory.
struct PixelView {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  size_t stride;

  PixelBox Bounds() const { return {0, 0, width, height}; }
  // Row `y` counted from the top of the picture, which is the last row in
  // memory; `x` pixels into it. Both must lie inside the view.
  uint8_t* FromTop(int64_t x, int64_t y) const { return InMemoryOrder(x, height - 1 - y); }
  // Row `row` counted in memory order, from the bottom of the picture.
  uint8_t* InMemoryOrder(int64_t x, int64_t row) const {
    return pixels + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * kBytesPerPixel;
  }
  size_t Bytes() const { return stride * static_cast<size_t>(height); }
};

}  // namespace halvorn::gfx
