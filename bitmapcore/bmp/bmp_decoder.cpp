// Reads core (12-byte), info (40), v2 to v5 (52, 56, 108, 124) and OS/2 2.x
// (64) headers; 1, 2, 4 and 8 bits through a palette, 16 and 32 bits by the
// default layouts or bit fields, 24 bits, and RLE4 and RLE8. Alpha is ignored.
#include "bitmapcore/bmp/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "common/byte_reader.h"

namespace halvorn::gfx {
namespace {

constexpr auto kLittle = ByteOrder::LittleEndian;

constexpr uint16_t kBitmapMagic = 0x4D42;  // "BM", read as a little-endian word
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kMaskOffset = kFileHeaderSize + 40;  // masks follow the first 40 header bytes

// Header sizes: the 12-byte core header (16-bit sizes, 3-byte palette
// entries), the 40-byte info header, its 52/56/108/124-byte extensions
// (v2, v3, v4, v5) and the 64-byte OS/2 2.x header.
constexpr uint32_t kCoreHeader = 12;
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kOs2Header = 64;
constexpr std::array<uint32_t, 7> kHeaderSizes = {kCoreHeader, kInfoHeader, 52, 56, kOs2Header, 108, 124};
constexpr uint32_t kLargestHeader = 124;
constexpr uint32_t kLargestPalette = 256 * 4;

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kAlphaBitFields = 6,  // bit fields with a fourth (alpha) mask, which we ignore
};

// Source bytes converted per read; larger rows are converted in pieces.
constexpr size_t kChunkBytes = 64 * 1024;

struct Bgr {
  uint8_t b = 0, g = 0, r = 0;
};

// One colour channel of a bit-field pixel, widened to 8 bits.
struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;  // the mask's lowest set bit
  uint32_t drop = 0;   // low bits dropped when the channel is wider than 8 bits
  std::array<uint8_t, 256> widen{};

  uint8_t operator()(uint32_t pixel) const { return widen[((pixel & mask) >> shift) >> drop]; }
};

// The channel's bits are repeated from the top (5 bits v give (v << 3) | (v >> 2)),
// so that the largest value becomes 255; a wider channel keeps its top 8 bits,
// and an empty mask gives 0. A mask with holes is taken as the span from its
// lowest to its highest bit.
Channel MakeChannel(uint32_t mask) {
  Channel channel;
  channel.mask = mask;
  if (mask == 0) return channel;
  channel.shift = static_cast<uint32_t>(std::countr_zero(mask));
  const auto width = static_cast<uint32_t>(std::bit_width(mask >> channel.shift));
  if (width >= 8) {
    channel.drop = width - 8;
    for (uint32_t v = 0; v < 256; ++v) channel.widen[v] = static_cast<uint8_t>(v);
    return channel;
  }
  for (uint32_t v = 0; v < (1u << width); ++v) {
    uint32_t wide = v << (8 - width);
    for (uint32_t filled = width; filled < 8; filled += width) wide |= wide >> width;
    channel.widen[v] = static_cast<uint8_t>(wide);
  }
  return channel;
}

struct Header {
  uint32_t pixelOffset = 0;
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative for top-down rows
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = kRgb;
  uint32_t colorsUsed = 0;
};

// How the pixels are stored and turned into 24-bit colour.
struct Format {
  int32_t width = 0;
  int32_t height = 0;  // positive
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = kRgb;
  uint32_t pixelOffset = 0;
  // Indices beyond a short palette stay black: the entries past the file's
  // palette are never filled.
  std::array<Bgr, 256> palette{};
  std::array<Channel, 3> channels{};  // blue, green, red
};

std::optional<Header> ReadHeader(ByteReader& reader) {
  Header header;
  const auto magic = reader.Read16(kLittle);
  // The file size and the two reserved words are often wrong and are ignored.
  if (!magic || *magic != kBitmapMagic || !reader.Skip(8)) return std::nullopt;
  const auto pixelOffset = reader.Read32(kLittle);
  const auto headerSize = reader.Read32(kLittle);
  if (!pixelOffset || !headerSize) return std::nullopt;
  if (std::find(kHeaderSizes.begin(), kHeaderSizes.end(), *headerSize) == kHeaderSizes.end()) return std::nullopt;
  header.pixelOffset = *pixelOffset;
  header.headerSize = *headerSize;
  if (header.headerSize == kCoreHeader) {
    const auto width = reader.Read16(kLittle);
    const auto height = reader.Read16(kLittle);
    const auto planes = reader.Read16(kLittle);
    const auto bitCount = reader.Read16(kLittle);
    if (!width || !height || !planes || !bitCount) return std::nullopt;
    header.width = *width;
    header.height = *height;
    header.planes = *planes;
    header.bitCount = *bitCount;
    return header;
  }
  const auto width = reader.Read32(kLittle);
  const auto height = reader.Read32(kLittle);
  const auto planes = reader.Read16(kLittle);
  const auto bitCount = reader.Read16(kLittle);
  const auto compression = reader.Read32(kLittle);
  // Image size (meaningless for uncompressed rows and not needed for run
  // lengths, which end by their own codes) and resolution are ignored.
  const bool skipped = reader.Skip(12);
  const auto colorsUsed = reader.Read32(kLittle);
  // The rest of the header (important colours, masks, colour space, profile)
  // must be in the file even though only the masks are read.
  if (!width || !height || !planes || !bitCount || !compression || !skipped || !colorsUsed ||
      !reader.Seek(kFileHeaderSize + header.headerSize)) {
    return std::nullopt;
  }
  header.width = static_cast<int32_t>(*width);
  header.height = static_cast<int32_t>(*height);
  header.planes = *planes;
  header.bitCount = *bitCount;
  header.compression = *compression;
  header.colorsUsed = *colorsUsed;
  return header;
}

bool IsBitFields(uint32_t compression) { return compression == kBitFields || compression == kAlphaBitFields; }

// Whether the compression fits the depth and the header. In the OS/2 2.x
// header, 3 and 4 are Huffman and 24-bit run-length coding, which no platform
// loader reads.
bool CompressionFits(const Header& header) {
  switch (header.compression) {
    case kRgb:
      return true;
    case kRle8:
      return header.bitCount == 8;
    case kRle4:
      return header.bitCount == 4;
    case kBitFields:
    case kAlphaBitFields:
      return header.headerSize != kOs2Header && (header.bitCount == 16 || header.bitCount == 32);
    default:
      return false;
  }
}

bool IsRunLength(uint32_t compression) { return compression == kRle8 || compression == kRle4; }

bool HeaderIsConsistent(const Header& header) {
  static constexpr std::array<uint16_t, 7> kDepths = {1, 2, 4, 8, 16, 24, 32};
  if (header.width <= 0 || header.height == 0 || header.height == INT32_MIN || header.planes != 1) return false;
  if (std::find(kDepths.begin(), kDepths.end(), header.bitCount) == kDepths.end()) return false;
  if (!CompressionFits(header)) return false;
  // Run-length rows are always bottom-up.
  if (header.height < 0 && IsRunLength(header.compression)) return false;
  const auto rows = static_cast<uint64_t>(header.height < 0 ? -int64_t{header.height} : int64_t{header.height});
  return static_cast<uint64_t>(header.width) * rows <= kMaxBitmapPixels;
}

// Reads the masks at `reader`'s position into the format's channels; without
// bit fields, 16 bits are 5-5-5 and 32 bits 8-8-8 with the top byte unused.
bool ReadMasks(ByteReader& reader, const Header& header, Format& format) {
  std::array<uint32_t, 3> masks = {0x7C00, 0x03E0, 0x001F};  // red, green, blue
  if (header.bitCount == 32) masks = {0xFF0000, 0x00FF00, 0x0000FF};
  if (IsBitFields(header.compression)) {
    if (!reader.Seek(kMaskOffset)) return false;
    for (auto& mask : masks) {
      const auto value = reader.Read32(kLittle);
      if (!value) return false;
      mask = *value;
    }
  }
  format.channels = {MakeChannel(masks[2]), MakeChannel(masks[1]), MakeChannel(masks[0])};
  return true;
}

// Where the palette starts: after the header, and after the masks when a
// 40-byte header is followed by them.
uint64_t PaletteOffset(const Header& header) {
  uint64_t offset = kFileHeaderSize + header.headerSize;
  if (header.headerSize == kInfoHeader && header.compression == kBitFields) offset += 12;
  if (header.headerSize == kInfoHeader && header.compression == kAlphaBitFields) offset += 16;
  return offset;
}

// Colours used 0, or more than the depth has, means the full 2^bpp. A palette
// that would run into the pixel array is cut there; indices past it are black.
bool ReadPalette(ByteReader& reader, const Header& header, uint64_t paletteOffset, Format& format) {
  const uint32_t depthColors = 1u << header.bitCount;
  uint64_t count = header.colorsUsed == 0 || header.colorsUsed > depthColors ? depthColors : header.colorsUsed;
  const uint64_t entrySize = header.headerSize == kCoreHeader ? 3 : 4;
  count = std::min<uint64_t>(count, (header.pixelOffset - paletteOffset) / entrySize);
  if (!reader.Seek(paletteOffset)) return false;
  for (size_t i = 0; i < count; ++i) {
    const auto entry = reader.ReadBytes(entrySize);
    if (!entry) return false;
    format.palette[i] = {(*entry)[0], (*entry)[1], (*entry)[2]};
  }
  return true;
}

// Parses and checks everything before the pixel array.
std::optional<Format> ReadFormat(std::span<const uint8_t> prefix) {
  ByteReader reader(prefix);
  const auto header = ReadHeader(reader);
  if (!header || !HeaderIsConsistent(*header)) return std::nullopt;
  const uint64_t paletteOffset = PaletteOffset(*header);
  // A pixel array that overlaps the headers or masks is not a bitmap.
  if (header->pixelOffset < paletteOffset) return std::nullopt;

  Format format;
  format.width = header->width;
  format.topDown = header->height < 0;
  format.height = format.topDown ? -header->height : header->height;
  format.bitCount = header->bitCount;
  format.compression = header->compression;
  format.pixelOffset = header->pixelOffset;
  // Above 8 bits a palette may be present as a hint for displays; it is skipped.
  const bool ok = header->bitCount <= 8 ? ReadPalette(reader, *header, paletteOffset, format)
                : header->bitCount != 24 ? ReadMasks(reader, *header, format)
                                         : true;
  if (!ok) return std::nullopt;
  return format;
}

uint64_t SourceStride(const Format& format) {
  return ((static_cast<uint64_t>(format.width) * format.bitCount + 31) / 32) * 4;
}

// Bytes of the pixel array that hold pixels: the last row's padding may be
// missing, as some writers leave it out.
uint64_t SourceBytesNeeded(const Format& format) {
  const uint64_t rowBytes = (static_cast<uint64_t>(format.width) * format.bitCount + 7) / 8;
  return SourceStride(format) * static_cast<uint64_t>(format.height - 1) + rowBytes;
}

// Serves the file's bytes from `offset` on in pieces of at most kChunkBytes,
// reading about kChunkBytes at a time.
class ChunkedSource {
 public:
  ChunkedSource(BitmapFileInput& input, uint64_t offset) : input_(input), next_(offset), buffer_(2 * kChunkBytes) {}

  // The next `count` bytes (count ≤ kChunkBytes); nullopt when the file ends first.
  std::optional<std::span<const uint8_t>> Take(size_t count) {
    if (filled_ - begin_ < count && !Refill(count)) return std::nullopt;
    const std::span<const uint8_t> bytes(buffer_.data() + begin_, count);
    begin_ += count;
    return bytes;
  }

 private:
  bool Refill(size_t count) {
    const size_t kept = filled_ - begin_;
    std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
    begin_ = 0;
    filled_ = kept;
    const size_t got = input_.ReadAt(next_, std::span<uint8_t>(buffer_).subspan(kept));
    next_ += got;
    filled_ += got;
    return filled_ >= count;
  }

  BitmapFileInput& input_;
  uint64_t next_;  // the file offset of the byte after the buffered ones
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t filled_ = 0;
};

void Put(uint8_t*& out, const Bgr& colour) {
  out[0] = colour.b;
  out[1] = colour.g;
  out[2] = colour.r;
  out += kBytesPerPixel;
}

// Converts `count` pixels of 1, 2, 4 or 8 bits, packed from the top bit of
// each byte, through the palette.
void ConvertIndexed(const Format& format, std::span<const uint8_t> source, size_t count, uint8_t* out) {
  const unsigned bits = format.bitCount;
  const unsigned perByte = 8 / bits;
  const unsigned valueMask = (1u << bits) - 1;
  for (size_t i = 0; i < count; ++i) {
    const unsigned shift = 8 - bits * (static_cast<unsigned>(i % perByte) + 1);
    Put(out, format.palette[(source[i / perByte] >> shift) & valueMask]);
  }
}

// Converts `count` little-endian 16- or 32-bit pixels through the channels.
void ConvertMasked(const Format& format, std::span<const uint8_t> source, size_t count, uint8_t* out) {
  const size_t bytes = format.bitCount / 8u;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = source.data() + i * bytes;
    uint32_t pixel = p[0] | uint32_t{p[1]} << 8;
    if (bytes == 4) pixel |= uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    Put(out, {format.channels[0](pixel), format.channels[1](pixel), format.channels[2](pixel)});
  }
}

// Every depth but 24 bits: rows are converted in pieces of at most
// kChunkBytes of source, read through one chunked source.
bool DecodeConverted(BitmapFileInput& input, const Format& format, const PixelView& pixels) {
  const auto convert = format.bitCount <= 8 ? ConvertIndexed : ConvertMasked;
  const uint64_t width = static_cast<uint64_t>(format.width);
  const uint64_t stride = SourceStride(format);
  // A multiple of 8 pixels, so that every piece starts on a byte.
  const uint64_t piecePixels = kChunkBytes * 8 / format.bitCount;
  ChunkedSource source(input, format.pixelOffset);
  for (uint64_t row = 0; row < static_cast<uint64_t>(format.height); ++row) {
    const uint64_t y = format.topDown ? static_cast<uint64_t>(format.height) - 1 - row : row;
    uint64_t rowBytesLeft = stride;
    for (uint64_t x = 0; x < width; x += piecePixels) {
      const uint64_t count = std::min(piecePixels, width - x);
      const size_t bytes = static_cast<size_t>((count * format.bitCount + 7) / 8);
      const auto piece = source.Take(bytes);
      if (!piece) return false;
      convert(format, *piece, static_cast<size_t>(count), pixels.InMemoryOrder(static_cast<int64_t>(x), static_cast<int64_t>(y)));
      rowBytesLeft -= bytes;
    }
    if (row + 1 < static_cast<uint64_t>(format.height) && !source.Take(static_cast<size_t>(rowBytesLeft))) {
      return false;
    }
  }
  return true;
}

// 24-bit rows already have the destination's layout: one read straight into
// the pixel memory; top-down rows are then put in bottom-up order in place.
bool Decode24(BitmapFileInput& input, const Format& format, const PixelView& view) {
  uint8_t* const pixels = view.pixels;
  const size_t stride = view.stride;
  const auto height = static_cast<size_t>(format.height);
  const size_t got = input.ReadAt(format.pixelOffset, std::span<uint8_t>(pixels, view.Bytes()));
  if (got < SourceBytesNeeded(format)) return false;
  if (format.topDown) {
    for (size_t low = 0, high = height - 1; low < high; ++low, --high) {
      std::swap_ranges(pixels + low * stride, pixels + (low + 1) * stride, pixels + high * stride);
    }
  }
  // The file's padding bytes may hold anything; ours are zero.
  const size_t rowBytes = static_cast<size_t>(format.width) * kBytesPerPixel;
  if (rowBytes != stride) {
    for (size_t y = 0; y < height; ++y) std::memset(pixels + y * stride + rowBytes, 0, stride - rowBytes);
  }
  return true;
}

// Run-length rows, bottom-up: a count and a colour repeat it; an escape (count 0)
// is end of line (0), end of bitmap (1), a delta of dx right and dy up (2), or
// an absolute run of that many pixels padded to an even number of bytes.
// Pixels that no code reaches keep palette colour 0; codes that go past the
// right edge are clipped, and decoding stops at the top row. Every code
// consumes input, and running out of input before the end is a failure.
class RunLengthDecoder {
 public:
  RunLengthDecoder(const Format& format, const PixelView& pixels)
      : format_(format),
        pixels_(pixels),
        width_(static_cast<uint64_t>(format.width)),
        height_(static_cast<uint64_t>(format.height)),
        nibbles_(format.compression == kRle4) {}

  bool Decode(ChunkedSource& source) {
    FillWithColourZero();
    while (y_ < height_) {
      const auto code = source.Take(2);
      if (!code) return false;
      const uint8_t count = (*code)[0];
      const uint8_t value = (*code)[1];
      if (count > 0) {
        const std::array<uint8_t, 1> repeated = {value};
        PutRun(repeated, count, true);
        continue;
      }
      if (value == 0) {
        x_ = 0;
        ++y_;
      } else if (value == 1) {
        return true;
      } else if (value == 2) {
        const auto delta = source.Take(2);
        if (!delta) return false;
        x_ = std::min(width_, x_ + (*delta)[0]);
        y_ += (*delta)[1];
      } else {
        const size_t bytes = nibbles_ ? (value + 1u) / 2 : value;
        const auto run = source.Take(bytes + (bytes & 1));
        if (!run) return false;
        PutRun(*run, value, false);
      }
    }
    return true;
  }

 private:
  // The destination starts zero-filled, which is colour 0 when it is black.
  void FillWithColourZero() {
    const Bgr& colour = format_.palette[0];
    if (colour.b == 0 && colour.g == 0 && colour.r == 0) return;
    for (uint64_t y = 0; y < height_; ++y) {
      uint8_t* out = pixels_.InMemoryOrder(0, static_cast<int64_t>(y));
      for (uint64_t x = 0; x < width_; ++x) Put(out, colour);
    }
  }

  // `count` pixels from `indices`: from one byte repeated, or from successive
  // bytes; with 4-bit pixels the high nibble comes first.
  void PutRun(std::span<const uint8_t> indices, uint8_t count, bool repeat) {
    const uint64_t visible = std::min<uint64_t>(count, width_ - x_);
    uint8_t* out = pixels_.InMemoryOrder(static_cast<int64_t>(x_), static_cast<int64_t>(y_));
    for (size_t i = 0; i < visible; ++i) {
      const size_t pixel = nibbles_ ? i / 2 : i;
      const uint8_t byte = indices[repeat ? 0 : pixel];
      const uint8_t index = nibbles_ ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte;
      Put(out, format_.palette[index]);
    }
    x_ += visible;
  }

  const Format& format_;
  PixelView pixels_;
  uint64_t width_;
  uint64_t height_;
  bool nibbles_;
  uint64_t x_ = 0;  // never beyond width_
  uint64_t y_ = 0;  // row from the bottom
};

}  // namespace

std::optional<DecodedSize> DecodeBitmapFile(BitmapFileInput& input, PixelDestination& destination) {
  std::array<uint8_t, kFileHeaderSize + kLargestHeader + kLargestPalette> prefixBuffer{};
  const uint64_t fileSize = input.Size();
  const size_t prefixSize = input.ReadAt(0, prefixBuffer);
  const auto format = ReadFormat(std::span<const uint8_t>(prefixBuffer.data(), prefixSize));
  if (!format) return std::nullopt;
  // Uncompressed pixels must all be in the file before any memory is taken;
  // run-length data needs at least one code.
  const uint64_t needed = IsRunLength(format->compression) ? 2 : SourceBytesNeeded(*format);
  if (format->pixelOffset > fileSize || fileSize - format->pixelOffset < needed) return std::nullopt;

  uint8_t* memory = destination.Allocate(format->width, format->height, format->pixelOffset);
  if (memory == nullptr) return std::nullopt;
  // The pixel cap keeps every size of the pixel memory within a size_t.
  const PixelView pixels{memory, format->width, format->height,
                         static_cast<size_t>(RowStride(static_cast<uint64_t>(format->width)))};
  bool decoded = false;
  if (IsRunLength(format->compression)) {
    // Read in chunks, not whole: the codes end the data, not the file's size.
    ChunkedSource source(input, format->pixelOffset);
    decoded = RunLengthDecoder(*format, pixels).Decode(source);
  } else if (format->bitCount == 24) {
    decoded = Decode24(input, *format, pixels);
  } else {
    decoded = DecodeConverted(input, *format, pixels);
  }
  if (!decoded) return std::nullopt;
  return DecodedSize{format->width, format->height};
}

}  // namespace halvorn::gfx
