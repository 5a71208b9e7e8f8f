// Builders of JPEG and Exif bytes for the tests. Every field is written where
// it is named, so a hostile case says in code which field it breaks, and no
// test carries an opaque blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/byte_reader.h"
#include "exifreport/exif_tags.h"
#include "exifreport/jpeg_markers.h"

namespace halvorn::exif::fixture {

// Codes outside the table, for hostile cases: 0 and 13 are not TIFF types,
// and the summary takes nothing from the tag.
inline constexpr uint16_t kNoFormat = 0;
inline constexpr uint16_t kBadFormat = kMaxFormatCode + 1;
inline constexpr uint16_t kUnknownTag = 0x0001;

// One number of an entry's value, `width` bytes wide (1, 2, 4 or 8), written
// in the block's byte order; texts are runs of 1-byte words.
struct Word {
  uint8_t width;
  uint64_t bits;
};

// One 12-byte directory entry and the value it describes.
struct Entry {
  uint16_t tag = 0;
  uint16_t format = 0;
  uint32_t count = 0;
  std::vector<Word> value;
  // The value is the offset of a directory of the builder, or of its tail bytes.
  std::optional<size_t> linkedDirectory;
  bool linksTail = false;
  // Entry bytes 8 to 11 hold this number, and the value is laid out nowhere.
  std::optional<uint32_t> rawField;

  size_t ValueSize() const;
  // Hostile variants: the value stays laid out as it was, only the field changes.
  Entry WithCount(uint32_t newCount) const;
  Entry WithFormat(uint16_t newFormat) const;
  Entry WithRawField(uint32_t field) const;
};

// Numbers of one format; a rational takes two words (numerator, denominator)
// per component, every other format one. The count is the number of components.
Entry Numbers(uint16_t tag, uint16_t format, std::initializer_list<uint64_t> words);
Entry UnsignedByte(uint16_t tag, uint8_t value);
Entry Short(uint16_t tag, uint16_t value);
Entry Long(uint16_t tag, uint32_t value);
Entry Rational(uint16_t tag, uint32_t numerator, uint32_t denominator);
Entry SignedByte(uint16_t tag, int8_t value);
Entry SignedShort(uint16_t tag, int16_t value);
Entry SignedLong(uint16_t tag, int32_t value);
Entry SignedRational(uint16_t tag, int32_t numerator, int32_t denominator);
Entry Float(uint16_t tag, float value);
Entry Double(uint16_t tag, double value);
// An ASCII text with its terminating NUL counted, as cameras write it.
Entry Ascii(uint16_t tag, std::string_view text);
// Exactly these bytes, no NUL added, under any format code (count = bytes).
Entry Bytes(uint16_t tag, uint16_t format, std::string_view bytes);
// A LONG whose value is the offset of the builder's directory `directory`.
Entry Link(uint16_t tag, size_t directory);
// A LONG whose value is the offset of the builder's tail bytes.
Entry LinkToTail(uint16_t tag);

// Lays out a TIFF block: the 8-byte header, the directories in the order they
// were added (the first is IFD0), then the values longer than 4 bytes in entry
// order (each starting on an even offset), then the tail bytes, then zero fill.
class TiffBuilder {
 public:
  explicit TiffBuilder(ByteOrder order) : order_(order) {}

  // Returns the directory's index, for links.
  size_t AddDirectory(std::vector<Entry> entries);
  // The next-directory field of `from`: the offset of `to`, or a raw number.
  TiffBuilder& LinkNext(size_t from, size_t to);
  TiffBuilder& RawNext(size_t from, uint32_t link);
  // The entry count field of a directory, whatever entries it holds.
  TiffBuilder& RawEntryCount(size_t directory, uint16_t count);

  // IFD0 starts `offset` bytes into the block (8, right after the header, by
  // default), and the header says so unless RawFirstOffset says otherwise.
  TiffBuilder& FirstDirectoryAt(uint32_t offset);
  TiffBuilder& RawFirstOffset(uint32_t offset);
  TiffBuilder& RawMark(std::string_view mark);
  TiffBuilder& RawMagic(uint16_t magic);

  TiffBuilder& Tail(std::vector<uint8_t> bytes);
  // Zero fill after everything else until the block is `size` bytes long.
  TiffBuilder& PadTo(size_t size);

  ByteOrder Order() const { return order_; }
  uint32_t DirectoryOffset(size_t directory) const;
  std::vector<uint8_t> Build() const;

 private:
  struct Directory {
    std::vector<Entry> entries;
    std::optional<size_t> nextDirectory;
    std::optional<uint32_t> rawNext;
    std::optional<uint16_t> rawCount;
  };
  struct Layout {
    std::vector<uint32_t> directoryOffsets;
    std::vector<std::vector<uint32_t>> valueOffsets;  // per directory, per entry; 0 = in the entry
    uint32_t tailOffset = 0;
    size_t size = 0;
  };

  Layout ComputeLayout() const;
  void Put(std::vector<uint8_t>& out, size_t at, Word word) const;

  ByteOrder order_;
  std::vector<Directory> directories_;
  uint32_t firstDirectory_ = 8;
  std::optional<uint32_t> rawFirstOffset_;
  std::optional<std::string_view> rawMark_;
  uint16_t magic_ = 42;
  std::vector<uint8_t> tail_;
  size_t padTo_ = 0;
};

// "Exif", two zero bytes, then the TIFF block: the payload of an Exif APP1 section.
std::vector<uint8_t> ExifPayload(const TiffBuilder& tiff);

// An Exif block that sets every field of the summary a tag can set, with
// numbers of every width, an Exif directory that links to an Interoperability
// directory, and an IFD1 with a 16-byte thumbnail in the tail.
TiffBuilder RichExif(ByteOrder order);

// Writes JPEG marker sections as a file holds them.
class JpegBuilder {
 public:
  JpegBuilder& StartOfImage();  // FF D8
  // `count` fill bytes 0xFF; one of them is the usual byte before a marker code.
  JpegBuilder& Fill(size_t count);
  // The marker code, the length (payload + 2, most significant byte first) and
  // the payload, without any 0xFF before the code.
  JpegBuilder& BareSection(uint8_t marker, std::span<const uint8_t> payload);
  JpegBuilder& BareSection(uint8_t marker, std::string_view payload);
  // One 0xFF, then a bare section.
  JpegBuilder& Section(uint8_t marker, std::span<const uint8_t> payload);
  JpegBuilder& Section(uint8_t marker, std::string_view payload);
  JpegBuilder& Raw(std::initializer_list<uint8_t> bytes);

  // A baseline-style frame header: precision 8, lines, samples per line, and
  // `components` component entries of 3 bytes each.
  JpegBuilder& Frame(uint16_t height, uint16_t width, uint8_t components, uint8_t marker = kStartOfFrame0);
  JpegBuilder& Comment(std::string_view text);
  JpegBuilder& Exif(const TiffBuilder& tiff);
  // A one-component scan header; nothing after it is ever read.
  JpegBuilder& StartOfScan();
  JpegBuilder& EndOfImage();  // FF D9, a bare marker without a length

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A copy of bytes in a heap block of exactly their size, so that a read or
// write one byte past the end is caught by AddressSanitizer.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::span<const uint8_t> bytes);
  std::span<uint8_t> Span() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};

}  // namespace halvorn::exif::fixture
