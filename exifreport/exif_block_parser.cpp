// The Exif block's headers: the "Exif" header, the TIFF header with its byte
// order and the first directory's offset; the directories themselves are
// walked by DirectoryWalker.
#include <cstring>

#include "exifreport/directory_walker.h"
#include "exifreport/jpeg_exif_reader.h"

namespace halvorn::exif {
namespace {

// The TIFF block follows the 6-byte "Exif\0\0" header; its directories and values
// are addressed by offsets from its first byte.
constexpr size_t kExifHeaderSize = 6;
constexpr uint16_t kTiffMagic = 42;
constexpr uint32_t kFirstDirectoryMin = 8;
constexpr uint32_t kFirstDirectoryMax = 16;

}  // namespace

bool JpegExifReader::ParseExifBlock(std::span<uint8_t> payload) {
  Summary->FlashUsed = 0;
  Summary->Comments[0] = '\0';
  Summary->CommentsCut = false;
  LargestDimension = 0;

  // Each header test fails as well when its bytes are missing.
  ByteReader header(payload);
  const auto exifHeader = header.ReadBytes(kExifHeaderSize);
  if (!exifHeader || std::memcmp(exifHeader->data(), "Exif\0\0", kExifHeaderSize) != 0) {
    return Fail("Incorrect Exif header");
  }
  const auto mark = header.ReadBytes(2);
  if (mark && std::memcmp(mark->data(), "II", 2) == 0) {
    BigEndian = 0;
  } else if (mark && std::memcmp(mark->data(), "MM", 2) == 0) {
    BigEndian = 1;
  } else {
    return Fail("Invalid Exif alignment marker.");
  }
  if (header.Read16(Order()) != kTiffMagic) return Fail("Invalid Exif start (1)");
  const auto firstOffset = header.Read32(Order());
  if (!firstOffset || *firstOffset < kFirstDirectoryMin || *firstOffset > kFirstDirectoryMax) {
    return Fail("Suspicious offset of first IFD value");
  }

  if (!WalkDirectory(payload.subspan(kExifHeaderSize), *firstOffset)) return false;

  if (Summary->FocalplaneXRes != 0.0f) {
    const float inchesPerPixel = Summary->FocalplaneUnits / Summary->FocalplaneXRes;
    Summary->CCDWidth = inchesPerPixel * static_cast<float>(LargestDimension);
  }
  return true;
}

template <ByteOrder kOrder>
bool JpegExifReader::WalkInOrder(std::span<uint8_t> tiff, uint32_t offset) {
  DirectoryWalker<kOrder> walker(tiff, *Summary, LargestDimension);
  const bool walked = walker.Walk(offset);
  if (walker.FailureText() != nullptr) Fail(walker.FailureText());
  return walked;
}

bool JpegExifReader::WalkDirectory(std::span<uint8_t> tiff, uint32_t offset) {
  return BigEndian ? WalkInOrder<ByteOrder::BigEndian>(tiff, offset) : WalkInOrder<ByteOrder::LittleEndian>(tiff, offset);
}

}  // namespace halvorn::exif
