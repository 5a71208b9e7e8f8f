// Everything the report tells about one JPEG file, gathered in one plain record.
// Texts hold the file's bytes unconverted but for control bytes (see
// ReportTextChar), NUL-terminated within their arrays; every writer copies at
// most the capacity less one byte, so the zero fill keeps each text terminated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvorn::exif {

// A text's byte as a report line shows it. A byte below 0x20 other than TAB
// could end the line early and start one the file wrote, so it shows as '?'.
// A comment section's line breaks are the one exception: its reader keeps LF.
constexpr char ReportTextChar(uint8_t byte) { return byte < 0x20 && byte != '\t' ? '?' : static_cast<char>(byte); }

// The longest Comments text of each source, where a longer one is cut: the
// text of a comment section, which is its first 1000 bytes less the two
// length bytes, and a user comment.
inline constexpr size_t kCommentSectionMaxChars = 998;
inline constexpr size_t kUserCommentMaxChars = 199;

// Each field is named as the report's key that shows it (Height=, FlashUsed=,
// ISOequivalent=...), so the report's format and the record read as one.
struct ExifSummary {
  char Version[5];       // Exif version tag, four characters
  char CameraMake[32];
  char CameraModel[40];
  char DateTime[20];     // DateTimeOriginal
  int32_t Height;        // lines of the frame
  int32_t Width;         // samples per line
  int32_t Orientation;   // 1 to 8; 0 when absent or out of range
  int32_t IsColor;       // 1 when the frame has three components
  int32_t Process;       // marker code of the start-of-frame section
  int32_t FlashUsed;
  float FocalLength;
  float ExposureTime;
  float ApertureFNumber;
  float Distance;
  float CCDWidth;        // sensor width in inches
  float ExposureBias;
  int32_t Whitebalance;  // LightSource
  int32_t MeteringMode;
  int32_t ExposureProgram;
  int32_t ISOequivalent;
  int32_t CompressionLevel;
  float FocalplaneXRes;
  float FocalplaneYRes;
  float FocalplaneUnits;  // inches per focal-plane resolution unit
  float Xresolution;
  float Yresolution;
  float ResolutionUnit;   // inches per resolution unit
  float Brightness;
  char Comments[1000];
  // Comments holds only the start of its source's text, which may have been
  // cut inside a character; the length cannot tell, as CR LF pairs collapse.
  bool CommentsCut;
  // Points into the reader's stored Exif section; valid while the reader lives.
  const uint8_t* ThumbnailStart;
  uint32_t ThumbnailLength;
  bool ExifFound;  // result of the last Exif block parse
};

}  // namespace halvorn::exif
