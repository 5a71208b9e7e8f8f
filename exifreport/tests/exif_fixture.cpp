/*
 * Builds the JPEG and Exif byte streams that the tests parse. Entry functions turn typed numbers
 * and texts into words without byte order, and TiffBuilder collects them in directories. Nothing
 * is serialized until Build, which first computes every offset and then writes header,
 * directories, values and tail into a zeroed buffer. Links are therefore kept as directory indices
 * and may name a directory added later. JpegBuilder instead appends to its bytes at once, so the
 * order of its calls is the order in the stream, and it wraps a built TIFF block as an Exif
 * section.
 */
#include "exifreport/tests/exif_fixture.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace halvorn::exif::fixture {
namespace {

constexpr size_t kTiffHeaderSize = 8;
constexpr size_t kEntrySize = 12;

// Bytes of one word of a format; a rational is two 4-byte words.
uint8_t WordWidth(uint16_t format) {
  switch (format) {
    case kShort:
    case kSignedShort: return 2;
    case kLong:
    case kSignedLong:
    case kFloat:
    case kRational:
    case kSignedRational: return 4;
    case kDouble: return 8;
    // Covers the one-byte formats and also codes that are no TIFF type, so that entries with a bad
    // format can still be laid out.
    default: return 1;
  }
}

// Entry count (2 bytes), the entries, then the next-directory offset (4 bytes): 7 entries take 2 +
// 84 + 4 = 90 bytes.
size_t DirectorySize(size_t entries) { return 2 + kEntrySize * entries + 4; }

}  // namespace

// Sums the words actually held and ignores count and format. This is why WithCount and WithFormat
// leave the layout of the block unchanged.
size_t Entry::ValueSize() const {
  size_t size = 0;
  for (const Word& word : value) size += word.width;
  return size;
}

Entry Entry::WithCount(uint32_t newCount) const {
  Entry copy = *this;
  copy.count = newCount;
  return copy;
}

Entry Entry::WithFormat(uint16_t newFormat) const {
  Entry copy = *this;
  copy.format = newFormat;
  return copy;
}

// Build tests rawField before the links and the value, so the number wins even on an entry made by
// Link.
Entry Entry::WithRawField(uint32_t field) const {
  Entry copy = *this;
  copy.rawField = field;
  return copy;
}

Entry Numbers(uint16_t tag, uint16_t format, std::initializer_list<uint64_t> words) {
  Entry entry{tag, format, 0, {}, std::nullopt, false, std::nullopt};
  for (const uint64_t bits : words) entry.value.push_back({WordWidth(format), bits});
  const bool rational = format == kRational || format == kSignedRational;
  // A rational's words come in pairs: {300, 1} is two words but a count of 1.
  entry.count = static_cast<uint32_t>(rational ? words.size() / 2 : words.size());
  return entry;
}

Entry UnsignedByte(uint16_t tag, uint8_t value) { return Numbers(tag, kByte, {value}); }
Entry Short(uint16_t tag, uint16_t value) { return Numbers(tag, kShort, {value}); }
Entry Long(uint16_t tag, uint32_t value) { return Numbers(tag, kLong, {value}); }
Entry Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
  return Numbers(tag, kRational, {numerator, denominator});
}
// The signed variants cast to the unsigned type of the same width first. This keeps the two's
// complement pattern and avoids a narrowing conversion to uint64_t inside the braces; a 32-bit -7
// becomes 0xFFFFFFF9.
Entry SignedByte(uint16_t tag, int8_t value) { return Numbers(tag, kSignedByte, {static_cast<uint8_t>(value)}); }
Entry SignedShort(uint16_t tag, int16_t value) {
  return Numbers(tag, kSignedShort, {static_cast<uint16_t>(value)});
}
Entry SignedLong(uint16_t tag, int32_t value) { return Numbers(tag, kSignedLong, {static_cast<uint32_t>(value)}); }
Entry SignedRational(uint16_t tag, int32_t numerator, int32_t denominator) {
  return Numbers(tag, kSignedRational, {static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)});
}
// Stores the bit pattern, not the converted number: 3.5f becomes 0x40600000, which Put then writes
// in the block's byte order.
Entry Float(uint16_t tag, float value) { return Numbers(tag, kFloat, {std::bit_cast<uint32_t>(value)}); }
Entry Double(uint16_t tag, double value) { return Numbers(tag, kDouble, {std::bit_cast<uint64_t>(value)}); }

Entry Bytes(uint16_t tag, uint16_t format, std::string_view bytes) {
  Entry entry{tag, format, static_cast<uint32_t>(bytes.size()), {}, std::nullopt, false, std::nullopt};
  // One-byte words come out the same in both byte orders, whatever the format code says. The cast
  // keeps a char above 0x7F from being sign-extended.
  for (const char c : bytes) entry.value.push_back({1, static_cast<uint8_t>(c)});
  return entry;
}

Entry Ascii(uint16_t tag, std::string_view text) {
  std::string terminated(text);
  terminated.push_back('\0');
  return Bytes(tag, kAscii, terminated);
}

// The value stays empty, and only the index is kept. Build looks up the offset and throws
// std::out_of_range if no such directory was added by then.
Entry Link(uint16_t tag, size_t directory) {
  Entry entry{tag, kLong, 1, {}, directory, false, std::nullopt};
  return entry;
}

Entry LinkToTail(uint16_t tag) {
  Entry entry{tag, kLong, 1, {}, std::nullopt, true, std::nullopt};
  return entry;
}

// Directories are only ever appended, so a returned index stays valid.
size_t TiffBuilder::AddDirectory(std::vector<Entry> entries) {
  directories_.push_back({std::move(entries), std::nullopt, std::nullopt, std::nullopt});
  return directories_.size() - 1;
}

// `from` must exist already, as at() checks it here; `to` is looked up only in Build.
TiffBuilder& TiffBuilder::LinkNext(size_t from, size_t to) {
  directories_.at(from).nextDirectory = to;
  return *this;
}

TiffBuilder& TiffBuilder::RawNext(size_t from, uint32_t link) {
  directories_.at(from).rawNext = link;
  return *this;
}

TiffBuilder& TiffBuilder::RawEntryCount(size_t directory, uint16_t count) {
  directories_.at(directory).rawCount = count;
  return *this;
}

// The lower bound also keeps every value offset above 0, which the layout uses to mark a value
// held in its entry.
TiffBuilder& TiffBuilder::FirstDirectoryAt(uint32_t offset) {
  if (offset < kTiffHeaderSize) throw std::invalid_argument("a directory cannot overlap the TIFF header");
  firstDirectory_ = offset;
  return *this;
}

// Changes the header field alone; the directories stay where FirstDirectoryAt or the default puts
// them.
TiffBuilder& TiffBuilder::RawFirstOffset(uint32_t offset) {
  rawFirstOffset_ = offset;
  return *this;
}

// Keeps a view and not a copy, so the characters must outlive the last call of Build.
TiffBuilder& TiffBuilder::RawMark(std::string_view mark) {
  rawMark_ = mark;
  return *this;
}

TiffBuilder& TiffBuilder::RawMagic(uint16_t magic) {
  magic_ = magic;
  return *this;
}

TiffBuilder& TiffBuilder::Tail(std::vector<uint8_t> bytes) {
  tail_ = std::move(bytes);
  return *this;
}

TiffBuilder& TiffBuilder::PadTo(size_t size) {
  padTo_ = size;
  return *this;
}

// Two passes, because values come after all directories: the first places the directories, the
// second continues from their end. In RichExif the four directories start at 8, 98, 392 and 410,
// and the values at 464.
TiffBuilder::Layout TiffBuilder::ComputeLayout() const {
  Layout layout;
  size_t at = firstDirectory_;
  for (const Directory& directory : directories_) {
    layout.directoryOffsets.push_back(static_cast<uint32_t>(at));
    at += DirectorySize(directory.entries.size());
  }
  for (const Directory& directory : directories_) {
    std::vector<uint32_t>& offsets = layout.valueOffsets.emplace_back();
    for (const Entry& entry : directory.entries) {
      // An entry has 4 bytes for its value, so "R98" with its NUL stays inside while a rational of
      // 8 bytes moves out. Raw fields and links fill those bytes themselves and get no space
      // elsewhere.
      const bool outOfLine = !entry.rawField && !entry.linkedDirectory && !entry.linksTail && entry.ValueSize() > 4;
      // In RichExif the 15-byte make starts at 464 and ends at 479, so the model starts at 480.
      // The skipped byte stays zero.
      if (outOfLine) at += at & 1;  // values start on a word boundary, as TIFF writers place them
      offsets.push_back(outOfLine ? static_cast<uint32_t>(at) : 0);
      if (outOfLine) at += entry.ValueSize();
    }
  }
  layout.tailOffset = static_cast<uint32_t>(at);
  at += tail_.size();
  // Padding only grows the block; a size below what is laid out has no effect.
  layout.size = std::max({at, padTo_, kTiffHeaderSize});
  return layout;
}

// Depends only on the first directory's offset and the directories before this one, so adding more
// directories or entries' values after it does not move it.
uint32_t TiffBuilder::DirectoryOffset(size_t directory) const {
  return ComputeLayout().directoryOffsets.at(directory);
}

void TiffBuilder::Put(std::vector<uint8_t>& out, size_t at, Word word) const {
  for (size_t i = 0; i < word.width; ++i) {
    // Picks the byte for position i: for a 2-byte 0x1234, big-endian order shifts by 8 and then 0,
    // giving 12 34, and little-endian order gives 34 12.
    const size_t shift = order_ == ByteOrder::BigEndian ? word.width - 1 - i : i;
    out.at(at + i) = static_cast<uint8_t>(word.bits >> (8 * shift));
  }
}

std::vector<uint8_t> TiffBuilder::Build() const {
  const Layout layout = ComputeLayout();
  std::vector<uint8_t> out(layout.size, 0);

  // TIFF header: byte-order mark, 42, offset of IFD0.
  const std::string_view mark = rawMark_.value_or(order_ == ByteOrder::BigEndian ? "MM" : "II");
  std::copy(mark.begin(), mark.end(), out.begin());
  Put(out, 2, {2, magic_});
  Put(out, 4, {4, rawFirstOffset_.value_or(firstDirectory_)});

  for (size_t d = 0; d < directories_.size(); ++d) {
    const Directory& directory = directories_[d];
    const size_t start = layout.directoryOffsets[d];
    // A raw count changes only this field; all entries held are still written, and the layout
    // still reserves room for them.
    Put(out, start, {2, directory.rawCount.value_or(static_cast<uint16_t>(directory.entries.size()))});
    for (size_t e = 0; e < directory.entries.size(); ++e) {
      const Entry& entry = directory.entries[e];
      const size_t at = start + 2 + kEntrySize * e;
      Put(out, at + 0, {2, entry.tag});
      Put(out, at + 2, {2, entry.format});
      Put(out, at + 4, {4, entry.count});
      // Entry bytes 8 to 11: a raw number, a link, the value's offset, or the value itself.
      size_t valueAt = at + 8;
      if (entry.rawField) {
        Put(out, at + 8, {4, *entry.rawField});
        continue;
      }
      if (entry.linkedDirectory) {
        Put(out, at + 8, {4, layout.directoryOffsets.at(*entry.linkedDirectory)});
        continue;
      }
      if (entry.linksTail) {
        Put(out, at + 8, {4, layout.tailOffset});
        continue;
      }
      // A non-zero offset moves the write position out of the entry and stores that offset in its
      // place. Otherwise the words start at entry byte 8, and bytes they don't fill stay zero: a
      // big-endian short 6 gives 00 06 00 00.
      if (layout.valueOffsets[d][e] != 0) {
        valueAt = layout.valueOffsets[d][e];
        Put(out, at + 8, {4, valueAt});
      }
      for (const Word& word : entry.value) {
        Put(out, valueAt, word);
        valueAt += word.width;
      }
    }
    // Found from the entries really held, not from a raw count, so it matches the space that
    // DirectorySize reserved.
    const size_t next = start + 2 + kEntrySize * directory.entries.size();
    // A raw link wins over LinkNext, yet the argument of value_or is evaluated either way, so the
    // linked index must exist even then. Without either, 0 ends the chain.
    const uint32_t link = directory.rawNext.value_or(
        directory.nextDirectory ? layout.directoryOffsets.at(*directory.nextDirectory) : 0);
    Put(out, next, {4, link});
  }
  std::copy(tail_.begin(), tail_.end(), out.begin() + static_cast<std::ptrdiff_t>(layout.tailOffset));
  return out;
}

// Offsets inside the block count from its own first byte, so the 6-byte prefix does not shift
// them.
std::vector<uint8_t> ExifPayload(const TiffBuilder& tiff) {
  std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
  const std::vector<uint8_t> block = tiff.Build();
  payload.insert(payload.end(), block.begin(), block.end());
  return payload;
}

// The links use fixed indices, 1 for the Exif directory and 2 for the Interoperability directory,
// so the order of the AddDirectory calls must not change. The user comment needs its sv suffix,
// since a plain literal would end at the first NUL, after "ASCII".
TiffBuilder RichExif(ByteOrder order) {
  using namespace std::string_view_literals;
  TiffBuilder tiff(order);
  const size_t ifd0 = tiff.AddDirectory({
      Ascii(kMake, "Halvorn Optics"),
      Ascii(kModel, "HX-200 Field Camera"),
      Short(kOrientation, 6),
      Rational(kXResolution, 300, 1),  // replaced by IFD1's
      Rational(kYResolution, 144, 2),
      Short(kResolutionUnit, 2),  // replaced by IFD1's
      Link(kExifDirectory, 1),
  });
  tiff.AddDirectory({
      Rational(kExposureTime, 1, 250),
      Rational(kFNumber, 28, 10),
      UnsignedByte(kExposureProgram, 3),
      Short(kIsoSpeedRatings, 400),
      Bytes(kExifVersion, kUndefined, "0221"),
      Ascii(kDateTimeOriginal, "2023:06:01 12:34:56"),
      SignedByte(kCompressedBitsPerPixel, 4),
      SignedRational(kShutterSpeedValue, 8, 1),  // ExposureTime came first
      Rational(kApertureValue, 3, 1),            // FNumber came first
      SignedRational(kBrightnessValue, -7, 2),
      Double(kExposureBiasValue, -0.6666666666),
      Rational(kMaxApertureValue, 3, 1),
      Float(kSubjectDistance, 3.5f),
      SignedShort(kMeteringMode, 5),
      SignedLong(kLightSource, 10),
      Short(kFlash, 0x19),
      Rational(kFocalLength, 50, 1),
      Bytes(kUserComment, kUndefined, "ASCII\0\0\0Sunset over the fjord   "sv),
      Long(kPixelXDimension, 2048),
      Short(kPixelYDimension, 1536),
      Link(kInteroperabilityDirectory, 2),
      Rational(kFocalPlaneXResolution, 4000, 1),
      Float(kFocalPlaneYResolution, 4000.5f),
      Short(kFocalPlaneResolutionUnit, 3),
  });
  tiff.AddDirectory({Ascii(kUnknownTag, "R98")});
  const size_t ifd1 = tiff.AddDirectory({
      Rational(kXResolution, 72, 1),
      Short(kResolutionUnit, 4),
      LinkToTail(kThumbnailOffset),
      Long(kThumbnailLength, 16),
  });
  tiff.LinkNext(ifd0, ifd1);
  // These 16 bytes must match the kThumbnailLength entry of IFD1. They form a tiny marker stream
  // of their own, from FF D8 to FF D9.
  tiff.Tail({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22, 0xFF, 0xD9});
  return tiff;
}

JpegBuilder& JpegBuilder::StartOfImage() { return Raw({kMarkerPrefix, kStartOfImage}); }

JpegBuilder& JpegBuilder::Fill(size_t count) {
  bytes_.insert(bytes_.end(), count, kMarkerPrefix);
  return *this;
}

JpegBuilder& JpegBuilder::BareSection(uint8_t marker, std::span<const uint8_t> payload) {
  // The length field counts its own two bytes: "JFIF" gives 6, written 00 06. Being 16 bits wide,
  // it caps the payload at 65535 - 2 bytes.
  const size_t length = payload.size() + 2;
  if (length > 0xFFFF) throw std::length_error("a JPEG section holds at most 65533 payload bytes");
  bytes_.push_back(marker);
  bytes_.push_back(static_cast<uint8_t>(length >> 8));
  bytes_.push_back(static_cast<uint8_t>(length & 0xFF));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  return *this;
}

JpegBuilder& JpegBuilder::BareSection(uint8_t marker, std::string_view payload) {
  return BareSection(marker, std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
}

JpegBuilder& JpegBuilder::Section(uint8_t marker, std::span<const uint8_t> payload) {
  return Fill(1).BareSection(marker, payload);
}

JpegBuilder& JpegBuilder::Section(uint8_t marker, std::string_view payload) {
  return Fill(1).BareSection(marker, payload);
}

JpegBuilder& JpegBuilder::Raw(std::initializer_list<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes);
  return *this;
}

JpegBuilder& JpegBuilder::Frame(uint16_t height, uint16_t width, uint8_t components, uint8_t marker) {
  std::vector<uint8_t> payload = {
      8,                                   // sample precision
      static_cast<uint8_t>(height >> 8),   // number of lines
      static_cast<uint8_t>(height & 0xFF),
      static_cast<uint8_t>(width >> 8),    // samples per line
      static_cast<uint8_t>(width & 0xFF),
      components,
  };
  // Component ids start at 1. Three components give 6 + 9 = 15 payload bytes, so the section
  // length is 17.
  for (uint8_t c = 0; c < components; ++c) {
    payload.insert(payload.end(), {static_cast<uint8_t>(c + 1), 0x11, 0x00});  // id, sampling, table
  }
  return Section(marker, payload);
}

JpegBuilder& JpegBuilder::Comment(std::string_view text) { return Section(kComment, text); }

JpegBuilder& JpegBuilder::Exif(const TiffBuilder& tiff) { return Section(kApp1, ExifPayload(tiff)); }

JpegBuilder& JpegBuilder::StartOfScan() {
  // One component (id 1, tables 0), coefficients 0 to 63, no approximation.
  return Section(kStartOfScan, std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
}

JpegBuilder& JpegBuilder::EndOfImage() { return Raw({kMarkerPrefix, kEndOfImage}); }

ExactBuffer::ExactBuffer(std::span<const uint8_t> bytes)
    : bytes_(new uint8_t[bytes.size()]), size_(bytes.size()) {
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(bytes_.get(), bytes.data(), bytes.size());
}

}  // namespace halvorn::exif::fixture
