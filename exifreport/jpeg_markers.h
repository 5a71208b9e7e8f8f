// JPEG marker codes: each section starts with 0xFF and one of these.
#pragma once

#include <cstdint>

namespace halvorn::exif {

inline constexpr uint8_t kMarkerPrefix = 0xFF;

enum Marker : uint8_t {
  // 0xC0 to 0xCF start a frame, except the three table and extension codes.
  kStartOfFrame0 = 0xC0,  // baseline
  kStartOfFrame2 = 0xC2,  // progressive
  kHuffmanTable = 0xC4,
  kJpegExtension = 0xC8,
  kArithmeticTable = 0xCC,
  kStartOfFrameLast = 0xCF,
  kStartOfImage = 0xD8,
  kEndOfImage = 0xD9,
  kStartOfScan = 0xDA,
  kQuantisationTable = 0xDB,
  kApp0 = 0xE0,
  kApp1 = 0xE1,
  kApp2 = 0xE2,
  kComment = 0xFE,
};

}  // namespace halvorn::exif
