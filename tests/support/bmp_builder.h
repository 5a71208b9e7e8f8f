// Bitmap files written field by field, for the tests, benchmarks and fuzz
// targets that need one: the file and bitmap headers, masks, palette and
// pixel array, each where its offset says, so that a hostile case names the
// field it breaks. A 24-bit file as the library writes one is Bmp24File.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace halvorn::testing_support {

using Bytes = std::vector<uint8_t>;

// The file header and a 40-byte bitmap header, before a 24-bit pixel array.
inline constexpr uint32_t kBmpHeadersSize = 54;
// Pixel rows, the top row first; a value is a palette index, a raw 16/32-bit
// pixel, or a 0xRRGGBB colour, depending on the depth.
using Rows = std::vector<std::vector<uint32_t>>;

inline void PutU16(Bytes& bytes, size_t offset, uint32_t value) {
  if (bytes.size() < offset + 2) bytes.resize(offset + 2);
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(Bytes& bytes, size_t offset, uint32_t value) {
  PutU16(bytes, offset, value & 0xFFFF);
  PutU16(bytes, offset + 2, value >> 16);
}

namespace bmp_codes {
enum : uint32_t {
  kCoreHeader = 12,
  kInfoHeader = 40,
  kV2Header = 52,
  kV3Header = 56,
  kOs2Header = 64,
  kV4Header = 108,
  kV5Header = 124,
};
enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3, kBiAlphaBitFields = 6 };
}  // namespace bmp_codes
using namespace bmp_codes;

// The fields of a bitmap file; Build() lays them out as a writer would: the
// file header, the bitmap header, the masks (after a 40-byte header, inside a
// larger one), the palette, and the pixel array right after it unless
// pixelOffset says otherwise.
struct BmpBuilder {
  uint32_t headerSize = kInfoHeader;
  int32_t width = 1;
  int32_t height = 1;
  uint32_t planes = 1;
  uint32_t bitCount = 24;
  uint32_t compression = kBiRgb;
  uint32_t imageSize = 0;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> masks;    // red, green, blue[, alpha]
  std::vector<uint32_t> palette;  // 0xRRGGBB entries
  Bytes pixels;                   // the pixel array as stored
  std::optional<uint32_t> pixelOffset;
  std::optional<uint32_t> fileSize;  // what the file header claims
  uint32_t reserved = 0;
  uint32_t resolution = 2835;  // pixels per metre, both ways
  uint32_t importantColors = 0;

  Bytes Build() const {
    Bytes bytes(14 + headerSize, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutU32(bytes, 14, headerSize);  // header size
    if (headerSize == kCoreHeader) {
      PutU16(bytes, 18, static_cast<uint32_t>(width));   // width, 16 bits
      PutU16(bytes, 20, static_cast<uint32_t>(height));  // height, 16 bits
      PutU16(bytes, 22, planes);                         // planes
      PutU16(bytes, 24, bitCount);                       // bits per pixel
    } else {
      PutU32(bytes, 18, static_cast<uint32_t>(width));   // width
      PutU32(bytes, 22, static_cast<uint32_t>(height));  // height, negative for top-down
      PutU16(bytes, 26, planes);                         // planes
      PutU16(bytes, 28, bitCount);                       // bits per pixel
      PutU32(bytes, 30, compression);                    // compression
      PutU32(bytes, 34, imageSize);                      // image size
      PutU32(bytes, 38, resolution);                     // horizontal resolution
      PutU32(bytes, 42, resolution);                     // vertical resolution
      PutU32(bytes, 46, colorsUsed);                     // colours used
      PutU32(bytes, 50, importantColors);                // important colours
      // Masks from offset 54: past a 40-byte header, inside a larger one.
      for (size_t i = 0; i < masks.size(); ++i) PutU32(bytes, 54 + 4 * i, masks[i]);
      if (headerSize >= kV4Header) PutU32(bytes, 70, 0x73524742);  // colour space "sRGB"
    }
    const size_t entrySize = headerSize == kCoreHeader ? 3 : 4;
    for (uint32_t colour : palette) {
      const size_t at = bytes.size();
      bytes.resize(at + entrySize, 0);
      bytes[at] = static_cast<uint8_t>(colour);            // blue
      bytes[at + 1] = static_cast<uint8_t>(colour >> 8);   // green
      bytes[at + 2] = static_cast<uint8_t>(colour >> 16);  // red
    }
    // An offset past the palette leaves a gap; one before it only misstates
    // where the pixels are, which are then stored after the palette.
    const uint32_t offset = pixelOffset.value_or(static_cast<uint32_t>(bytes.size()));
    if (bytes.size() < offset) bytes.resize(offset, 0xEE);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    PutU32(bytes, 2, fileSize.value_or(static_cast<uint32_t>(bytes.size())));  // file size
    PutU32(bytes, 6, reserved);                                                // two reserved words
    PutU32(bytes, 10, offset);                                                 // pixel array offset
    return bytes;
  }
};

// The pixel array of `rows` at `bitCount` bits: rows bottom-up (top-down when
// asked), padded with `padByte` to a multiple of 4 bytes. Pixels of 1 to 8
// bits are packed from each byte's top bit; 16 and 32 bits are little-endian
// words; 24 bits are 0xRRGGBB colours stored blue first.
inline Bytes PackRows(uint32_t bitCount, const Rows& rows, bool topDown = false, uint8_t padByte = 0) {
  Bytes bytes;
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[topDown ? r : rows.size() - 1 - r];
    const size_t start = bytes.size();
    if (bitCount < 8) {
      bytes.resize(start + (row.size() * bitCount + 7) / 8, 0);
      for (size_t x = 0; x < row.size(); ++x) {
        const size_t bit = x * bitCount;
        bytes[start + bit / 8] |= static_cast<uint8_t>(row[x] << (8 - bitCount - bit % 8));
      }
    } else {
      for (uint32_t value : row) {
        for (uint32_t i = 0; i < bitCount / 8; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
      }
    }
    while ((bytes.size() - start) % 4 != 0) bytes.push_back(padByte);
  }
  return bytes;
}

// The file the library writes for a 24-bit picture: the 40-byte header with
// its image size, no resolution, then `pixels`, the whole pixel array.
inline Bytes Bmp24File(int32_t width, int32_t height, Bytes pixels) {
  BmpBuilder file;
  file.width = width;
  file.height = height;
  file.resolution = 0;
  file.imageSize = static_cast<uint32_t>(pixels.size());
  file.pixels = std::move(pixels);
  return file.Build();
}

// Its two headers alone, for a pixel array of `pixelBytes` that follows them.
inline Bytes Bmp24Headers(int32_t width, int32_t height, uint32_t pixelBytes) {
  BmpBuilder file;
  file.width = width;
  file.height = height;
  file.resolution = 0;
  file.imageSize = pixelBytes;
  file.fileSize = kBmpHeadersSize + pixelBytes;
  return file.Build();
}

}  // namespace halvorn::testing_support
