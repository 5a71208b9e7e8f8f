// Reads a JPEG file's marker sections from the start of image to the start of
// scan, keeps them (where the input read them, when it can keep them), and takes the frame, comment and Exif information from them
// into an ExifSummary.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/byte_reader.h"
#include "exifreport/exif_summary.h"
#include "exifreport/jpeg_input.h"

namespace halvorn::exif {

struct JpegSection {
  // Exactly Length bytes: the two length bytes as read, then the payload;
  // valid while the reader and the input's memory live. Null when the slot holds nothing.
  uint8_t* Bytes = nullptr;
  int32_t Marker = 0;
  int32_t Length = 0;  // 2 to 65535, the two length bytes included

 private:
  friend class JpegExifReader;
  std::unique_ptr<uint8_t[]> heapBlock_;  // Bytes, when the input could not keep them
};

class JpegExifReader {
 public:
  static constexpr int kMaxSections = 20;
  static constexpr size_t kErrorTextSize = 256;

  // Fills its own summary, zero-filled.
  JpegExifReader() : Summary(&ownSummary_) {}
  // Fills the creator's summary, which is used as it is, without being cleared.
  explicit JpegExifReader(ExifSummary& supplied) : Summary(&supplied) {}
  JpegExifReader(const JpegExifReader&) = delete;
  JpegExifReader& operator=(const JpegExifReader&) = delete;

  // 1 when the start-of-scan marker was reached, 0 on any failure. A failure
  // leaves the summary with what had been filled so far.
  int ScanJpeg(JpegInput& input);

  // Parses the payload of an Exif APP1 section (from "Exif" on) into the
  // summary; true when the headers are valid and IFD0 was walked to its end.
  // Trimming a user comment writes into the payload.
  bool ParseExifBlock(std::span<uint8_t> payload);

  // Walks the directory at `offset` of the TIFF block `tiff` (the origin of
  // its offsets), and every directory it links to, into the summary; true
  // when that first directory was walked to its end.
  bool WalkDirectory(std::span<uint8_t> tiff, uint32_t offset);

  bool OwnsSummary() const { return Summary == &ownSummary_; }

  ExifSummary* Summary;
  char ErrorText[kErrorTextSize] = {};
  int32_t LargestDimension = 0;
  int32_t BigEndian = 0;
  JpegSection Sections[kMaxSections];
  int32_t SectionCount = 0;

 private:
  void TakeFrameHeader(std::span<const uint8_t> section, int32_t marker);
  void TakeComment(std::span<const uint8_t> section);
  ByteOrder Order() const { return BigEndian ? ByteOrder::BigEndian : ByteOrder::LittleEndian; }
  template <ByteOrder kOrder>
  bool WalkInOrder(std::span<uint8_t> tiff, uint32_t offset);

  // The one way a reader operation records its failure text.
  int Fail(const char* text);

  ExifSummary ownSummary_{};
};

}  // namespace halvorn::exif
