// Test fixtures for the BMP decoder: a builder that writes bitmap files field
// by field, helpers that pack pixel rows, a bitmap file held in memory, and a
// pixel destination whose memory ends at a guard page.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bitmapcore/bmp_decoder.h"

namespace halvorn::gfx::testing {

using Bytes = std::vector<uint8_t>;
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

// Read-write pages followed by one inaccessible page, and their release.
struct GuardedPages {
#if defined(_WIN32)
  static size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  static uint8_t* Map(size_t bytes) {
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  }
  static void Protect(uint8_t* page, size_t bytes) {
    DWORD previous;
    VirtualProtect(page, bytes, PAGE_NOACCESS, &previous);
  }
  static void Unmap(uint8_t* mapping, size_t /*bytes*/) { VirtualFree(mapping, 0, MEM_RELEASE); }
#else
  static size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  static uint8_t* Map(size_t bytes) {
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
  }
  static void Protect(uint8_t* page, size_t bytes) { mprotect(page, bytes, PROT_NONE); }
  static void Unmap(uint8_t* mapping, size_t bytes) { munmap(mapping, bytes); }
#endif
};

// Palette colours of index rows.
inline Rows Lookup(const std::vector<uint32_t>& palette, const Rows& indices) {
  Rows colours = indices;
  for (auto& row : colours) {
    for (auto& value : row) value = palette.at(value);
  }
  return colours;
}

// The decoder's output layout for colour rows: 24-bit, bottom-up, padded with zeros.
inline Bytes Expected24(const Rows& colours) { return PackRows(24, colours); }

// A bitmap file in a heap block of exactly its size, so that a read past it
// faults under the address sanitizer. It records each ReadAt.
class MemoryInput final : public BitmapFileInput {
 public:
  struct Read {
    uint64_t offset;
    const uint8_t* data;
    size_t size;
  };

  explicit MemoryInput(std::span<const uint8_t> bytes)
      : bytes_(std::make_unique<uint8_t[]>(bytes.size())), size_(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
  }

  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    reads_.push_back({offset, buffer.data(), buffer.size()});
    if (offset >= size_) return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size_ - offset));
    std::memcpy(buffer.data(), bytes_.get() + offset, count);
    return count;
  }
  const std::vector<Read>& Reads() const { return reads_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
  std::vector<Read> reads_;
};

// Zero-filled pixel memory of exactly the decoder's size. With a guard page
// the block ends where an inaccessible page begins, so an overrun faults in
// any build; otherwise it is an exact heap block for the address sanitizer.
// Sizes above `maxPixels` are refused, as when memory cannot be had.
class TestDestination final : public PixelDestination {
 public:
  enum class Memory { Heap, GuardPage };

  explicit TestDestination(Memory memory = Memory::GuardPage, uint64_t maxPixels = kMaxBitmapPixels)
      : memory_(memory), maxPixels_(maxPixels) {}
  TestDestination(const TestDestination&) = delete;
  TestDestination& operator=(const TestDestination&) = delete;
  ~TestDestination() override {
    if (mapping_ != nullptr) GuardedPages::Unmap(mapping_, mappingSize_);
  }

  uint8_t* Allocate(int32_t width, int32_t height, uint64_t /*fileOffset*/) override {
    ++allocations_;
    requested_ = DecodedSize{width, height};
    if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > maxPixels_) {
      return nullptr;
    }
    size_ = static_cast<size_t>(RowStride24(static_cast<uint64_t>(width)) * static_cast<uint64_t>(height));
    if (memory_ == Memory::Heap) {
      heap_ = std::make_unique<uint8_t[]>(size_);  // value-initialised: zeros
      data_ = heap_.get();
      return data_;
    }
    const size_t page = GuardedPages::PageSize();
    const size_t pages = (size_ + page - 1) / page;
    mappingSize_ = (pages + 1) * page;
    mapping_ = GuardedPages::Map(mappingSize_);
    if (mapping_ == nullptr) return nullptr;
    GuardedPages::Protect(mapping_ + pages * page, page);
    data_ = mapping_ + pages * page - size_;
    return data_;
  }

  int Allocations() const { return allocations_; }
  std::optional<DecodedSize> Requested() const { return requested_; }
  const uint8_t* Data() const { return data_; }
  Bytes Pixels() const { return data_ == nullptr ? Bytes{} : Bytes(data_, data_ + size_); }

 private:
  Memory memory_;
  uint64_t maxPixels_;
  int allocations_ = 0;
  std::optional<DecodedSize> requested_;
  std::unique_ptr<uint8_t[]> heap_;
  uint8_t* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace halvorn::gfx::testing
