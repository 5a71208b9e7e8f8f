// Decodes Windows bitmap files into the layer's one pixel layout
// (pixel_layout.h), each row's padding zero.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bitmapcore/pixel_layout.h"

namespace halvorn::gfx {

// A file that claims more pixels than this is not loaded, so a few bytes of
// run-length data cannot claim gigabytes.
inline constexpr uint64_t kMaxBitmapPixels = uint64_t{1} << 28;
// With its row padding a 24-bit pixel takes at most 4 bytes, so the pixel
// memory of a bitmap within the cap, and every offset into it, is a size_t
// on 32-bit targets too.
static_assert(4 * kMaxBitmapPixels <= SIZE_MAX);

// The bytes of a bitmap file, read at any offset.
class BitmapFileInput {
 public:
  virtual ~BitmapFileInput() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to buffer.size() bytes at `offset`; returns how many arrived.
  virtual size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) = 0;
};

// Where the decoded pixels go: the caller allocates the pixel memory once the
// size is known (PixelArrayBytes(width, height), zero-filled) and owns it.
// The decoder relies on the zeros for the row padding and, when palette
// colour 0 is black, for the run-length pixels that no code reaches.
class PixelDestination {
 public:
  virtual ~PixelDestination() = default;
  // Null when the memory cannot be had; the decode then fails. The pixel rows
  // start at `fileOffset` in the file: memory that starts at the same offset
  // modulo 64 is read into markedly faster.
  virtual uint8_t* Allocate(int32_t width, int32_t height, uint64_t fileOffset) = 0;
};

struct DecodedSize {
  int32_t width;
  int32_t height;  // always positive: the pixels are bottom-up
};

// Decodes the whole file; nullopt when it is not a bitmap this decoder reads,
// or is truncated or inconsistent. On failure after Allocate, the pixel memory
// may hold anything; the caller frees it.
std::optional<DecodedSize> DecodeBitmapFile(BitmapFileInput& input, PixelDestination& destination);

}  // namespace halvorn::gfx
