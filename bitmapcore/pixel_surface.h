// The 24-bit picture both bitmap libraries draw into: a device-independent
// bitmap whose memory already has a BMP file's pixel-array layout, saved as
// the two headers followed by that memory, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "bitmapcore/graphics.h"
#include "bitmapcore/owned_graphics.h"

namespace halvorn::gfx {

// The 40-byte BMP info header (all fields little-endian in the file).
struct BmpInfoHeader {
  uint32_t HeaderSize;
  int32_t Width;
  int32_t Height;  // positive: rows bottom-up
  uint16_t Planes;
  uint16_t BitsPerPixel;
  uint32_t Compression;
  uint32_t ImageSize;
  int32_t XPixelsPerMeter;
  int32_t YPixelsPerMeter;
  uint32_t ColorsUsed;
  uint32_t ColorsImportant;
};

inline constexpr uint32_t kBmpFileHeaderSize = 14;
inline constexpr uint32_t kBmpInfoHeaderSize = 40;
inline constexpr uint32_t kBmpPixelArrayOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize;

// The surface's bitmap selected into its memory context, both released with
// the surface.
struct PixelSurface : BitmapContext {
  PixelSurface(BitmapContext selected, uint8_t* pixels, const BmpInfoHeader& info)
      : BitmapContext(std::move(selected)), Pixels(pixels), Info(info) {}
  // The pixels go with the bitmap that owns them.
  PixelSurface(PixelSurface&& other) noexcept
      : BitmapContext(std::move(other)), Pixels(std::exchange(other.Pixels, nullptr)), Info(other.Info) {}

  uint8_t* Pixels;  // owned by Bitmap(); null when the surface has no pixels
  BmpInfoHeader Info;
};

// Bytes of the surface's pixel memory, its pixel array (ImageSize): a surface
// has pixels only when that fits the headers' 32-bit fields. 0 without pixels.
size_t PixelBytes(const PixelSurface& surface);

// A surface of width × height pixels in a memory context made with `display`
// as its reference. Without pixels when a side is 0 or below, when the file
// would not fit the headers' 32-bit size fields, or when the memory cannot be
// had. The pixel memory starts zero-filled.
PixelSurface CreatePixelSurface(ContextHandle display, int32_t width, int32_t height);

// A surface in a memory context made with `display` as its reference, holding
// the picture of the bitmap file at `path`: what CreatePixelSurface of the
// picture's size followed by a copy of the whole picture gives, but decoded
// straight into the pixel memory, so the picture is never held twice. Without
// pixels when the file cannot be loaded.
PixelSurface LoadPixelSurface(ContextHandle display, std::u16string_view path);

// Saves the surface as a BMP file, replacing any regular file at `path`.
// Writes nothing when the surface has no pixels, the path names anything but
// a regular file, or the file cannot be opened; removes the file again when
// it cannot be written whole.
void WriteBmpFile(const PixelSurface& surface, std::u16string_view path);

}  // namespace halvorn::gfx
