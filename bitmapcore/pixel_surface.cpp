#include "bitmapcore/pixel_surface.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "bitmapcore/bmp/bmp_decoder.h"
#include "bitmapcore/pixel_layout.h"
#include "common/output_file.h"

namespace halvorn::gfx {
namespace {

constexpr uint16_t kBmpType = 0x4D42;  // "BM"
constexpr uint32_t kMaxFileSize = UINT32_MAX;

void PutU16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  PutU16(bytes, offset, static_cast<uint16_t>(value));
  PutU16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

std::array<uint8_t, kBmpFileHeaderSize> FileHeaderBytes(const BmpInfoHeader& info) {
  std::array<uint8_t, kBmpFileHeaderSize> bytes{};
  PutU16(bytes, 0, kBmpType);
  PutU32(bytes, 2, kBmpPixelArrayOffset + info.ImageSize);  // file size
  PutU32(bytes, 10, kBmpPixelArrayOffset);  // offset of the pixel array; 6 and 8 are reserved
  return bytes;
}

std::array<uint8_t, kBmpInfoHeaderSize> InfoHeaderBytes(const BmpInfoHeader& info) {
  std::array<uint8_t, kBmpInfoHeaderSize> bytes{};
  PutU32(bytes, 0, info.HeaderSize);
  PutU32(bytes, 4, static_cast<uint32_t>(info.Width));
  PutU32(bytes, 8, static_cast<uint32_t>(info.Height));
  PutU16(bytes, 12, info.Planes);
  PutU16(bytes, 14, info.BitsPerPixel);
  PutU32(bytes, 16, info.Compression);
  PutU32(bytes, 20, info.ImageSize);
  PutU32(bytes, 24, static_cast<uint32_t>(info.XPixelsPerMeter));
  PutU32(bytes, 28, static_cast<uint32_t>(info.YPixelsPerMeter));
  PutU32(bytes, 32, info.ColorsUsed);
  PutU32(bytes, 36, info.ColorsImportant);
  return bytes;
}

}  // namespace

size_t PixelBytes(const PixelSurface& surface) { return surface.Pixels != nullptr ? surface.Info.ImageSize : 0; }

namespace {

// The pixel-array size of a surface of width × height; nullopt when a side is
// not positive or its file would not fit the headers' 32-bit size fields.
std::optional<uint32_t> SurfaceImageSize(int32_t width, int32_t height) {
  const std::optional<size_t> pixelArrayBytes = PixelArrayBytes(width, height);
  if (!pixelArrayBytes || *pixelArrayBytes > kMaxFileSize - kBmpPixelArrayOffset) return std::nullopt;
  return static_cast<uint32_t>(*pixelArrayBytes);
}

BmpInfoHeader SurfaceInfo(int32_t width, int32_t height, uint32_t imageSize) {
  BmpInfoHeader info = {};
  info.HeaderSize = kBmpInfoHeaderSize;
  info.Width = width;
  info.Height = height;
  info.Planes = 1;
  info.BitsPerPixel = 24;
  info.ImageSize = imageSize;
  return info;
}

// With its row padding a pixel takes at most 4 bytes, so the file of every
// picture the loader accepts fits the headers' 32-bit size fields.
static_assert(4 * kMaxBitmapPixels <= kMaxFileSize - kBmpPixelArrayOffset);

}  // namespace

PixelSurface CreatePixelSurface(ContextHandle display, int32_t width, int32_t height) {
  OwnedContext context(CreateMemoryContext(display));
  const std::optional<uint32_t> imageSize = SurfaceImageSize(width, height);
  uint8_t* pixels = nullptr;
  OwnedBitmap bitmap(imageSize ? CreateDibSection(context.Get(), width, height, pixels) : nullptr);
  return {{std::move(context), std::move(bitmap)}, pixels, SurfaceInfo(width, height, imageSize.value_or(0))};
}

PixelSurface LoadPixelSurface(ContextHandle display, std::u16string_view path) {
  OwnedContext context(CreateMemoryContext(display));
  BitmapSize size = {0, 0};
  uint8_t* pixels = nullptr;
  OwnedBitmap bitmap(LoadDibSection(context.Get(), path, size, pixels));
  BmpInfoHeader info = {};
  if (bitmap.Get() != nullptr) info = SurfaceInfo(size.width, size.height, *SurfaceImageSize(size.width, size.height));
  return {{std::move(context), std::move(bitmap)}, pixels, info};
}

void WriteBmpFile(const PixelSurface& surface, std::u16string_view path) {
  if (surface.Pixels == nullptr) return;
  std::optional<OutputFile> file = OutputFile::Create(path, uint64_t{kBmpPixelArrayOffset} + PixelBytes(surface));
  if (!file) return;
  const auto fileHeader = FileHeaderBytes(surface.Info);
  const auto infoHeader = InfoHeaderBytes(surface.Info);
  // The pixel memory already has the file's layout: one block, no copy. A
  // file that does not take all three blocks is never put in place.
  file->WritePieces({fileHeader, infoHeader, {surface.Pixels, PixelBytes(surface)}});
  file->Commit();
}

}  // namespace halvorn::gfx
