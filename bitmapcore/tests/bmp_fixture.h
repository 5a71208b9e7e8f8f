// Test fixtures for the BMP decoder: the shared bitmap-file builder, a bitmap
// file held in memory, and a pixel destination whose memory ends at a guard
// page.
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

#include "bitmapcore/bmp/bmp_decoder.h"
#include "bitmapcore/pixel_layout.h"
#include "tests/support/bmp_builder.h"

namespace halvorn::gfx::testing {

using testing_support::BmpBuilder;
using testing_support::Bytes;
using testing_support::PackRows;
using testing_support::PutU16;
using testing_support::PutU32;
using testing_support::Rows;
using namespace testing_support::bmp_codes;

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
    size_ = PixelArrayBytes(width, height).value();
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
