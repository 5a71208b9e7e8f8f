// The numbers of an Exif block: TIFF field types and the tags the summary
// takes. The parser and the tests' fixture writer both name them from here.
#pragma once

#include <cstdint>

namespace halvorn::exif {

// TIFF field types; 1 to 12 are the ones a value can have.
enum Format : uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSignedByte = 6,
  kUndefined = 7,
  kSignedShort = 8,
  kSignedLong = 9,
  kSignedRational = 10,
  kFloat = 11,
  kDouble = 12,
};
inline constexpr uint16_t kMaxFormatCode = kDouble;

enum Tag : uint16_t {
  kMake = 0x010F,
  kModel = 0x0110,
  kOrientation = 0x0112,
  kXResolution = 0x011A,
  kYResolution = 0x011B,
  kResolutionUnit = 0x0128,
  kThumbnailOffset = 0x0201,  // JPEGInterchangeFormat
  kThumbnailLength = 0x0202,  // JPEGInterchangeFormatLength
  kExposureTime = 0x829A,
  kFNumber = 0x829D,
  kExifDirectory = 0x8769,
  kExposureProgram = 0x8822,
  kIsoSpeedRatings = 0x8827,
  kExifVersion = 0x9000,
  kDateTimeOriginal = 0x9003,
  kCompressedBitsPerPixel = 0x9102,
  kShutterSpeedValue = 0x9201,
  kApertureValue = 0x9202,
  kBrightnessValue = 0x9203,
  kExposureBiasValue = 0x9204,
  kMaxApertureValue = 0x9205,
  kSubjectDistance = 0x9206,
  kMeteringMode = 0x9207,
  kLightSource = 0x9208,
  kFlash = 0x9209,
  kFocalLength = 0x920A,
  kUserComment = 0x9286,
  kPixelXDimension = 0xA002,
  kPixelYDimension = 0xA003,
  kInteroperabilityDirectory = 0xA005,
  kFocalPlaneXResolution = 0xA20E,
  kFocalPlaneYResolution = 0xA20F,
  kFocalPlaneResolutionUnit = 0xA210,
};

}  // namespace halvorn::exif
